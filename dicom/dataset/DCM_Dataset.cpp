/*
 * Reads, holds and writes one DICOM data set: its elements, the group 0002 meta list and, when
 * frames are read later, the stream they come from. Loading tells a file with a "DICM" mark from a
 * bare data set, settles the transfer syntax, reads the elements and joins the fragments of a
 * single-frame image. Saving rebuilds the meta list from the elements; the file variants write a
 * temporary file and rename it at the end. Frames hold plain pointers to their source stream, so
 * they are cleared, loaded or rebound before that stream goes.
 */
#include "dicom/dataset/DCM_Dataset.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "dicom/dataset/KeptFileStream.h"
#include "dicom/dictionary/DCM_UID.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

constexpr std::uint32_t PixelDataTag = 0x7FE00010;

// UID values may be padded with a zero byte, so the text ends at the first one before blanks are
// trimmed.
std::string Cut(std::string text) {
    std::size_t zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);
    return Trim(text);
}

// Decimal text of a 128-bit number.
std::string Decimal128(unsigned __int128 n) {
    if (n == 0) return "0";
    std::string digits;
    while (n > 0) {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
        n /= 10;
    }
    return digits;
}

// The syntax of a bare data set: explicit when VR letters follow the first
// tag, big endian when the first group's high byte comes first.
std::int32_t PeekBareSyntax(TStream& stream) {
    // Six bytes hold the tag (4) and, in an explicit syntax, the two VR letters. 08 00 05 00 "CS"
    // gives tsEL, 00 08 00 05 "CS" gives tsEB; without known letters the result is tsIL.
    std::uint8_t b[6];
    stream.SetPosition(0);
    const std::int64_t got = stream.Read(b, 6);
    stream.SetPosition(0);
    if (got < 6) return tsIL;
    if (b[4] < 'A' || b[4] > 'Z' || b[5] < 'A' || b[5] > 'Z') return tsIL;
    try {
        // Two capital letters alone prove little, since in an implicit syntax these bytes belong
        // to the value length. The pair must also be a known VR.
        GetTypeCode(std::string_view(reinterpret_cast<const char*>(b + 4), 2));
    } catch (const Exception&) {
        // VRs accepted as explicit even when GetTypeCode raises for them.
        static constexpr const char* newer[] = {"UC", "UR", "UV", "SV", "OD", "OL", "OV", "OF"};
        bool known = false;
        for (const char* t : newer) known = known || (b[4] == t[0] && b[5] == t[1]);
        if (!known) return tsIL;
    }
    // The groups a data set normally starts with are below 0x0100, so a zero first byte followed
    // by a non-zero one means the high byte came first.
    return (b[0] == 0 && b[1] != 0) ? tsEB : tsEL;
}

// A stream without "DICM" is a bare data set only when it starts with an
// element of a data set: an empty file, or zeros (the command group), or an
// item tag, is no DICOM at all and is refused before anything is read.
void RefuseNonDicom(TStream& stream, std::int32_t syntax) {
    std::uint8_t b[2];
    stream.SetPosition(0);
    const std::int64_t got = stream.Read(b, 2);
    stream.SetPosition(0);
    if (got == 0) throw EDicomReadError("Not a valid Dicom-file: the file is empty");
    if (got < 2) return;
    // The group is read in the byte order PeekBareSyntax found, so the call needs that result
    // first.
    const std::uint16_t group = syntax == tsEB ? std::uint16_t(b[0] << 8 | b[1]) : std::uint16_t(b[1] << 8 | b[0]);
    if (group == 0x0000 || group == 0xFFFE)
        throw EDicomReadError("Not a valid Dicom-file: no preamble, no meta group and no data element at its start");
}

// Gives null also when the element exists but holds something other than frames, so callers may
// use GetFrame on the result.
TDicomAttribute* PixelData(TDicomAttributes& list) {
    TDicomAttribute* a = list.Find(0x7FE0, 0x0010);
    return a && a->ValueKind == vkPixelData ? a : nullptr;
}

// With more than one frame the values stay apart, because joining them would run separate images
// together. A frame count of 0 is treated like 1.
void MergeWhenSingleFrame(TDicomAttributes& list) {
    TDicomAttribute* pixels = PixelData(list);
    if (pixels && pixels->GetCount() > 1 && list.GetInteger(0x0028, 0x0008) <= 1) MergeFragments(*pixels);
}

// Level of a directory record in the patient / study / series / instance tree.
int RecordLevel(TDicomAttributes& record) {
    std::string type = UpperCase(record.GetString(0x0004, 0x1430));
    if (type == "PATIENT") return 0;
    if (type == "STUDY") return 1;
    if (type == "SERIES") return 2;
    return 3;
}

} // namespace

// The caller gets a reference to the stored text, so assigning to it changes the meta headers
// built afterwards. No lock guards it: set it before other threads save.
std::string& DefaultImplementationClassUID() {
    static std::string uid = "2.25.87256744009050699779348755564088679776";
    return uid;
}

std::string& DefaultImplementationVersionName() {
    static std::string name = "VISTREL_1";
    return name;
}

// Prefix of the UIDs GenerateDicomUID makes, without the final dot. It is read there outside the
// lock, so it must not change while other threads generate UIDs.
std::string& DefaultImplementationUIDRoot() {
    static std::string root = "2.25";
    return root;
}

// Joins the root and a random 128-bit number in decimal. With the root "2.25" there is room for 59
// digits, and the largest 128-bit number has 39, so nothing is cut; only a longer root shortens
// the number.
std::string GenerateDicomUID() {
    static std::mutex lock;
    static std::random_device device;
    static std::mt19937_64 engine(device());
    unsigned __int128 n;
    {
        // The engine is shared by all threads and both draws change its state, so they happen
        // under the lock.
        std::lock_guard<std::mutex> guard(lock);
        n = static_cast<unsigned __int128>(engine()) << 64 | engine();
    }
    std::string root = DefaultImplementationUIDRoot();
    std::string tail = Decimal128(n);
    // a UID is at most 64 characters
    const std::size_t room = root.size() + 1 < 64 ? 64 - root.size() - 1 : 1;
    if (tail.size() > room) tail.resize(room);
    while (tail.size() > 1 && tail[0] == '0') tail.erase(0, 1);
    return root + "." + tail;
}

// Accepts 1 to 64 characters of digits and dots once the padding is off. A dot needs a digit
// before it and the text must end in a digit, so ".1", "1..2" and "1.2." are refused.
bool IsValidUI(std::string_view uid) {
    while (!uid.empty() && (uid.back() == '\0' || uid.back() == ' ')) uid.remove_suffix(1);
    if (uid.empty() || uid.size() > 64) return false;
    bool digitBefore = false;
    for (char c : uid) {
        if (c >= '0' && c <= '9')
            digitBefore = true;
        else if (c == '.' && digitBefore)
            digitBefore = false;
        else
            return false;
    }
    return digitBefore;
}

TDicomDataset::TDicomDataset()
    : Attributes(std::make_unique<TDicomAttributes>()), MetaAttributes(std::make_unique<TDicomAttributes>()) {
    InstallRelays(*Attributes, true);
    InstallRelays(*MetaAttributes, false);
}

// Takes ownership of the list; null gives an empty data set.
std::unique_ptr<TDicomDataset> TDicomDataset::CreateWithAttributes(std::unique_ptr<TDicomAttributes> attributes) {
    auto dataset = std::make_unique<TDicomDataset>();
    dataset->Attributes = attributes ? std::move(attributes) : std::make_unique<TDicomAttributes>();
    dataset->MetaAttributes = std::make_unique<TDicomAttributes>();
    return dataset;
}

TDicomDataset::~TDicomDataset() {
    // frames refer to the source stream: the lists go first
    Attributes.reset();
    MetaAttributes.reset();
    if (SourceStream) {
        // The stream is closed before its file is removed. The file goes only when DeleteOnFree is
        // set and a source stream was held.
        SourceStream.reset();
        if (DeleteOnFree && !FileName.empty()) std::remove(FileName.c_str());
    }
}

// Passes the events of a list on to the handlers of this data set. The handlers are looked up when
// an event fires, so they may be set after the list is made. The relays capture this object's
// address.
void TDicomDataset::InstallRelays(TDicomAttributes& list, bool withFrames) {
    list.OnReadAttribute = [this](TObject*, TDicomAttribute* attribute, std::int64_t position) {
        Fire(OnReadAttribute, this, attribute, position);
    };
    if (!withFrames) return;
    list.OnLoadFrame = [this](TObject* sender) { Fire(OnLoadFrame, sender); };
    list.OnLoadFrameFinish = [this](TObject* sender) { Fire(OnLoadFrameFinish, sender); };
}

// Hands the elements to the caller and leaves an empty list in their place, so Attributes is not
// null afterwards. The new list needs its own relays, or later loads would report nothing.
std::unique_ptr<TDicomAttributes> TDicomDataset::DetachAttributes() {
    std::unique_ptr<TDicomAttributes> previous = std::move(Attributes);
    Attributes = std::make_unique<TDicomAttributes>();
    InstallRelays(*Attributes, true);
    return previous;
}

// Replacing the stream destroys the old one, so frames that still read from it must be cleared,
// loaded or rebound before this call. Without a file name the delete flag is dropped, as there
// would be nothing to remove.
void TDicomDataset::SetSourceStream(std::unique_ptr<TStream> stream, const std::string& fileName, bool deleteOnFree) {
    if (SourceStream.get() != stream.get()) SourceStream = std::move(stream);
    FileName = fileName;
    DeleteOnFree = deleteOnFree && !fileName.empty();
}

// The mark follows a preamble of 128 bytes, whose content is not looked at. A stream shorter than
// 132 bytes gives false. The position is left after the bytes read, so a reader has to seek again.
bool TDicomDataset::IsPart10(TStream& stream) {
    char head[132];
    stream.SetPosition(0);
    const std::int64_t got = stream.Read(head, 132);
    return got == 132 && std::memcmp(head + 128, "DICM", 4) == 0;
}

// Fills meta and returns the offset where the data set starts. The group is read as explicit
// little endian whatever syntax the data set itself uses.
std::int64_t ReadMetaHeader(TDicomAttributes& meta, TStream& stream) {
    TDicomStream s(stream, tsEL);
    s.Seek(0);
    char magic[4] = {};
    s.Skip(128);
    s.ReadExact(magic, 4);
    if (std::memcmp(magic, "DICM", 4) != 0) throw Exception("Not a valid Dicom-file");
    bool first = true;
    std::int64_t declaredEnd = 0;
    // The group runs while the tags say 0002: a group length that is missing
    // or wrong does not move the start of the data set.
    while (s.Remaining() >= 8) {
        std::uint8_t group[2];
        // Only the group number is looked at, then the position goes back so that ReadHeader sees
        // the whole tag or the data set starts at the right byte.
        const std::int64_t at = s.GetPosition();
        s.ReadExact(group, 2);
        s.Seek(at);
        if ((group[0] | group[1] << 8) != 0x0002) break;
        auto element = std::make_unique<TDicomAttribute>(&meta);
        std::uint32_t length = 0;
        if (!s.ReadHeader(*element, length) || !s.ReadValue(*element, length)) continue;
        Fire(meta.OnReadAttribute, &meta, element.get(), s.GetPosition());
        // The group length counts from the end of its own element. If that element ends at offset
        // 144 and holds 200, the group should end at 344. A length is trusted only as the first
        // element.
        if (first && element->Element == 0x0000 && element->GetCount() > 0)
            declaredEnd = s.GetPosition() + static_cast<std::uint32_t>(element->GetAsInteger(0));
        // Of repeated elements the first one stays.
        if (first || !meta.Find(element->Group, element->Element)) meta.Add(std::move(element));
        first = false;
    }
    // only the end of the stream inside the declared group tells of a cut
    if (s.Remaining() < 8 && s.GetPosition() < declaredEnd)
        throw EDicomTruncated(Format("meta group of %d bytes cut short at offset %d",
                                     {declaredEnd - 132, s.GetPosition()}));
    return s.GetPosition();
}

// Joins the fragments of one compressed frame into a single value. The first value may be an
// offset table with 4 bytes per fragment: with 4 values in all, a table of 12 bytes gives 4 * 4 ==
// 12 + 4 and is deleted. One value or none is left as it is.
void MergeFragments(TDicomAttribute& a) {
    if (a.ValueKind != vkPixelData || a.GetCount() < 2) return;
    TDicomImageData* first = a.GetFrame(0);
    if (first && 4 * static_cast<std::int64_t>(a.GetCount()) == first->Size + 4) a.DeleteValue(0);
    if (a.GetCount() <= 1) return;
    // Values no longer than 4 bytes per remaining fragment are left out, which also drops an empty
    // or shorter offset table. With 4 values the limit is 12 bytes, so a table with a single
    // 4-byte entry is skipped.
    const std::int64_t threshold = 4 * static_cast<std::int64_t>(a.GetCount() - 1);
    std::vector<std::uint8_t> joined;
    int transferSyntax = a.GetFrame(0)->TransferSyntax;
    for (int i = 0; i < a.GetCount(); ++i) {
        TDicomImageData* f = a.GetFrame(i);
        if (!f || f->Size <= threshold) continue;
        const std::uint8_t* data = f->GetData();
        if (!data) throw EDicomReadError("fragment bytes could not be read from their source");
        joined.insert(joined.end(), data, data + f->Size);
    }
    // The bytes were copied before this point, because clearing the values frees the frames they
    // came from.
    a.ClearValues();
    a.AddValue(std::make_unique<TDicomImageData>(transferSyntax, std::move(joined)));
}

// Clears the data set and fills it from the start of the stream, wherever its position was. With
// keepStream the frames may go on reading from the stream, so it must then outlive them or be
// replaced through RebindFrames or LoadDeferredFrames.
bool TDicomDataset::LoadFromStream(TStream& stream, bool keepStream, bool threaded) {
    Attributes->Clear();
    MetaAttributes->Clear();
    LoadedSyntax = -1;
    if (IsPart10(stream)) {
        const std::int64_t start = ReadMetaHeader(*MetaAttributes, stream);
        // A missing transfer syntax element is an error, while an empty one counts as explicit
        // little endian.
        if (!MetaAttributes->Find(0x0002, 0x0010)) throw Exception("no SOP constant");
        std::string uid = Cut(MetaAttributes->GetString(0x0002, 0x0010));
        if (uid.empty()) uid = "1.2.840.10008.1.2.1";
        const std::int32_t syntax = UIDTable().FindTransferSyntaxByUID(uid).ID;
        // Set before reading, so the syntax is known even when the read fails.
        LoadedSyntax = syntax;
        try {
            ReadData(*Attributes, start, stream, syntax, keepStream, threaded);
            MergeWhenSingleFrame(*Attributes);
        } catch (const EDicomTruncated& e) {
            // A cut stream keeps its own exception type and the elements are not cleared here, so
            // a caller can still use what was read before the cut. Other errors empty the list
            // below.
            throw EDicomTruncated("DicomDataset LoadFromStream :" + e.Message);
        } catch (const Exception& e) {
            Attributes->Clear();
            throw Exception("DicomDataset LoadFromStream :" + e.Message);
        }
        return true;
    }
    const std::int32_t syntax = PeekBareSyntax(stream);
    RefuseNonDicom(stream, syntax);
    LoadedSyntax = syntax;
    try {
        ReadData(*Attributes, 0, stream, syntax, keepStream, threaded);
        MergeWhenSingleFrame(*Attributes);
    } catch (const EDicomTruncated& e) {
        throw EDicomTruncated("DicomDataset LoadFromStream :" + e.Message);
    } catch (const Exception& e) {
        throw Exception("DicomDataset LoadFromStream :" + e.Message);
    }
    return true;
}

// Brings the deferred frames of this source into memory and unties them from it, so that the
// stream can be destroyed. Frames of other streams stay as they are. A frame that cannot be read
// raises, with the earlier ones already untied.
void TDicomDataset::LoadDeferredFrames(TStream* source) {
    if (!source) return;
    if (TDicomAttribute* pixels = PixelData(*Attributes)) {
        for (int i = 0; i < pixels->GetCount(); ++i) {
            TDicomImageData* f = pixels->GetFrame(i);
            if (!f || f->SourceStream != source) continue;
            if (f->Deferred && !f->GetData()) throw EDicomReadError("deferred frame could not be read");
            f->SourceStream = nullptr;
        }
    }
}

// Only the pointer changes, not the offsets, so both streams must hold the same bytes. A null
// target unties the frames.
void TDicomDataset::RebindFrames(TStream* from, TStream* to) {
    if (TDicomAttribute* pixels = PixelData(*Attributes)) {
        for (int i = 0; i < pixels->GetCount(); ++i) {
            TDicomImageData* f = pixels->GetFrame(i);
            if (f && f->SourceStream == from) f->SourceStream = to;
        }
    }
}

bool TDicomDataset::LoadFromFile(const std::string& fileName, bool keepStream, bool threaded) {
    // Threaded loading needs a source that outlives this call, so it implies keeping the stream.
    keepStream = keepStream || threaded;
    Attributes->Clear();
    MetaAttributes->Clear();
    // The old source goes only now, after the lists with the frames that pointed to it were
    // cleared.
    if (keepStream) SetSourceStream(nullptr, FileName, false);
    if (!keepStream) {
        TFileStream file(fileName, TFileMode::fmOpenRead);
        return LoadFromStream(file, false, false);
    }
    // deferred frames read from the file later, also after a partial read; the file is
    // kept by its name, closed once read
    auto file = std::make_unique<TKeptFileStream>(fileName);
    TKeptFileStream& stream = *file;
    SetSourceStream(std::move(file), FileName, DeleteOnFree);
    // Releases the file on every way out, also when LoadFromStream raises.
    struct TRelease {
        TKeptFileStream& Stream;
        ~TRelease() { Stream.Release(); }
    } release{stream};
    return LoadFromStream(stream, true, threaded);
}

// Rebuilds the meta list from scratch for the given syntax; an ID the table lacks falls back to
// the entry of tsPR. Returns the ID of the entry used.
std::int32_t TDicomDataset::BuildMetaHeader(std::int32_t transferSyntax) {
    const TUIDEntry* entry;
    try {
        entry = &UIDTable().FindByID(transferSyntax);
    } catch (const Exception&) {
        entry = &UIDTable().FindByID(tsPR);
    }
    TDicomAttributes& meta = *MetaAttributes;
    meta.Clear();
    auto version = std::make_unique<TOBStream>();
    const std::uint8_t bytes[2] = {0x00, 0x01};
    version->WriteBuffer(bytes, 2);
    meta.FindOrAdd(0x0002, 0x0001)->AddValue(std::move(version));
    std::string sopClass = Cut(Attributes->GetString(0x0008, 0x0016));
    if (Attributes->Find(0x0008, 0x0016)) {
        meta.SetString(0x0002, 0x0002, sopClass);
        meta.SetString(0x0002, 0x0003, Cut(Attributes->GetString(0x0008, 0x0018)));
    } else {
        // Without a SOP class element the data set is declared a media storage directory, with a
        // new instance UID. This is the case for a DICOMDIR.
        meta.SetString(0x0002, 0x0002, "1.2.840.10008.1.3.10");
        meta.SetString(0x0002, 0x0003, GenerateDicomUID());
    }
    meta.SetString(0x0002, 0x0010, entry->UID);
    meta.SetString(0x0002, 0x0012, DefaultImplementationClassUID());
    meta.SetString(0x0002, 0x0013, DefaultImplementationVersionName());
    meta.SetString(0x0002, 0x0016, DefaultImplementationVersionName());
    // The length is taken once all other elements are present and before the length element itself
    // is added. Sorting then brings that element to the front, where readers expect it.
    const std::uint32_t length = GetGroupLength(meta, 0x0002, tsEL);
    meta.FindOrAdd(0x0002, 0x0000)->AddInteger(static_cast<std::int32_t>(length));
    meta.Sort();
    return entry->ID;
}

void TDicomDataset::SaveToStream(TStream& stream, bool writePreamble, std::int32_t transferSyntax, int quality,
                                 bool rebind, int frameIndex) {
    TDicomAttributes& data = *Attributes;
    data.Sort();
    // Group 0002 belongs to the meta list alone. The walk runs backwards because deleting shifts
    // the later items.
    for (int i = data.GetCount() - 1; i >= 0; --i) {
        TDicomAttribute* a = data.GetItem(i);
        if (a && a->Group == 0x0002) data.Delete(a->Group, a->Element);
    }
    data.Sort();
    const TPixelWritePreparer& prepare = PixelWritePreparer();
    // The plan is held until the method returns, so it covers the group lengths as well as the
    // write itself.
    const std::unique_ptr<TPixelWriteScope> pixelPlan =
        prepare ? prepare(data, transferSyntax, quality, frameIndex) : nullptr;
    // tsIL output is the bare data set, with no preamble, meta group or group lengths.
    if (transferSyntax != tsIL) {
        BuildMetaHeader(transferSyntax);
        if (writePreamble) {
            TDicomStream s(stream, tsEL);
            std::uint8_t preamble[128] = {};
            s.Write(preamble, 128);
            s.WriteString("DICM");
            WriteToStream(*MetaAttributes, stream, tsEL, quality, false, -1);
        }
        // frames that are re-encoded are stored as RGB
        if (TDicomAttribute* pixels = PixelData(data)) {
            TDicomImageData* f0 = pixels->GetFrame(0);
            std::string photometric = UpperCase(Trim(data.GetString(0x0028, 0x0004)));
            // Frames count as native when the target is uncompressed and the first frame is
            // decoded or was uncompressed already. These keep their photometric text; the change
            // below is made in the data set itself, not just in the output.
            const bool native = transferSyntax <= tsEB && (f0 && (f0->Decoded || f0->TransferSyntax <= tsEB));
            if (f0 && !native && f0->TransferSyntax != transferSyntax && photometric.rfind("RGB", 0) != 0 &&
                photometric.rfind("MON", 0) != 0 && !photometric.empty())
                data.SetString(0x0028, 0x0004, "RGB");
        }
        // Lengths come last, because the photometric text set above can change the size of its
        // group.
        SetGroupLengths(data, transferSyntax);
    }
    WriteToStream(data, stream, transferSyntax, quality, rebind, frameIndex);
}

// An existing file is replaced only after the new one is written completely. With keepStream the
// frames read from the new file afterwards; otherwise the source stream stays as it was.
void TDicomDataset::SaveToFile(const std::string& fileName, bool writePreamble, std::int32_t transferSyntax,
                               int quality, bool keepStream, bool rememberFileName) {
    const std::string temp = TempFileNameFor(fileName);
    std::unique_ptr<TFileStream> file;
    try {
        file = std::make_unique<TFileStream>(temp, TFileMode::fmCreate);
    } catch (const EFCreateError&) {
        // The message names the file asked for, not the temporary one.
        throw EFCreateError("Cannot create file \"" + fileName + "\"");
    }
    try {
        SaveToStream(*file, writePreamble, transferSyntax, quality, keepStream, -1);
        // the last buffer's write can fail too: the old file stays unless every byte landed
        if (keepStream)
            file->Flush();
        else {
            file->Close();
            file.reset();
        }
        if (std::rename(temp.c_str(), fileName.c_str()) != 0)
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
    } catch (...) {
        // Some frames may already point to the temporary stream, which is destroyed next, so they
        // are untied first.
        if (file) RebindFrames(file.get(), nullptr);
        file.reset();
        std::remove(temp.c_str());
        throw;
    }
    if (!keepStream) return;
    // the written frames now read from the new file, kept by its name; the old source goes
    LoadDeferredFrames(SourceStream.get());
    // Until the reopening succeeds the written stream stays the source. The frames move to the
    // kept stream before the assignment below destroys the written one.
    std::unique_ptr<TStream> source = std::move(file);
    try {
        auto kept = std::make_unique<TKeptFileStream>(fileName);
        RebindFrames(source.get(), kept.get());
        kept->Release();
        source = std::move(kept);
    } catch (const EFOpenError&) {
        // taken away at once: the frames go on reading from the file as written
    }
    if (rememberFileName)
        SetSourceStream(std::move(source), fileName, true);
    else
        SetSourceStream(std::move(source), FileName, DeleteOnFree);
}

void TDicomDataset::SaveAsDicomDir(const std::string& fileName) {
    const std::string temp = TempFileNameFor(fileName);
    try {
        {
            TFileStream file(temp, TFileMode::fmCreate);
            WriteDicomDir(file);
            // Closed explicitly so that a failing last write raises here, before the rename
            // replaces the old file.
            file.Close();
        }
        if (std::rename(temp.c_str(), fileName.c_str()) != 0)
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
    } catch (...) {
        std::remove(temp.c_str());
        throw;
    }
}

// Writes the directory with links between its records as byte offsets from the start of the
// stream. All offsets are computed before anything of the data set is written, so element sizes
// must not change after that.
void TDicomDataset::WriteDicomDir(TStream& stream) {
    TDicomAttributes& data = *Attributes;
    data.Sort();
    BuildMetaHeader(tsEL);
    {
        TDicomStream s(stream, tsEL);
        std::uint8_t preamble[128] = {};
        s.Write(preamble, 128);
        s.WriteString("DICM");
    }
    WriteToStream(*MetaAttributes, stream, tsEL, 100, false, -1);
    const std::int64_t dataStart = stream.GetPosition();

    TDicomAttribute* sequence = data.Find(0x0004, 0x1220);
    std::vector<TDicomAttributes*> records;
    if (sequence)
        for (int i = 0; i < sequence->GetCount(); ++i)
            if (TDicomAttributes* r = sequence->GetItem(i)) records.push_back(r);
    // every link exists before any length is taken; UL values keep their size
    data.FindOrAdd(0x0004, 0x1200)->ClearValues();
    data.FindOrAdd(0x0004, 0x1202)->ClearValues();
    data.Find(0x0004, 0x1200)->AddInteger(0);
    data.Find(0x0004, 0x1202)->AddInteger(0);
    for (TDicomAttributes* r : records) {
        // Zero means no link. The placeholders give each record its final length before offsets
        // are taken.
        r->SetInteger(0x0004, 0x1400, 0);
        r->SetInteger(0x0004, 0x1420, 0);
        r->Sort();
    }
    data.Sort();

    // item offsets from the start of the file
    std::int64_t at = dataStart;
    for (int i = 0; i < data.GetCount(); ++i) {
        TDicomAttribute* a = data.GetItem(i);
        if (a == sequence) {
            // Only the header of the sequence is added, so the sum ends at its first item.
            // Elements before it count with header and value.
            at += GetHeaderLength(*a, tsEL);
            break;
        }
        at += GetHeaderLength(*a, tsEL) + GetValueLength(*a, tsEL);
    }
    std::vector<std::int64_t> offsets;
    for (TDicomAttributes* r : records) {
        offsets.push_back(at);
        // An item adds 8 bytes of tag and length to its content: a record at 1000 with 120 encoded
        // bytes puts the next one at 1128.
        at += 8 + GetEncodedLength(*r, tsEL);
    }

    // The tree follows the record types in sequence order: (0004,1400) links
    // the next record of the same parent, (0004,1420) a record's first child.
    struct TNode {
        int Index;
        int Level;
    };
    // Holds the chain of open records from the root down to the last one seen. Records of the same
    // or a deeper level are popped before a new one finds its parent.
    std::vector<TNode> stack;
    std::vector<int> lastChildOf(records.size() + 1, -1);  // slot records.size() is the root
    int firstRoot = -1;
    int lastRoot = -1;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const int level = RecordLevel(*records[i]);
        while (!stack.empty() && stack.back().Level >= level) stack.pop_back();
        const std::size_t parent = stack.empty() ? records.size() : static_cast<std::size_t>(stack.back().Index);
        const int previous = lastChildOf[parent];
        // For PATIENT, STUDY, SERIES, IMAGE, IMAGE, PATIENT (0 to 5), records 0 to 2 each link
        // down to the next one, record 3 links to its sibling 4, and record 0 links to 5.
        if (previous >= 0)
            records[static_cast<std::size_t>(previous)]->SetInteger(0x0004, 0x1400, static_cast<int>(offsets[i]));
        else if (parent != records.size())
            records[parent]->SetInteger(0x0004, 0x1420, static_cast<int>(offsets[i]));
        lastChildOf[parent] = static_cast<int>(i);
        if (parent == records.size()) {
            if (firstRoot < 0) firstRoot = static_cast<int>(i);
            lastRoot = static_cast<int>(i);
        }
        stack.push_back({static_cast<int>(i), level});
    }
    // The data set points to the first and the last top-level record, here 0 and 5 in the example
    // above. Without records both stay 0.
    if (firstRoot >= 0) {
        data.SetInteger(0x0004, 0x1200, static_cast<int>(offsets[static_cast<std::size_t>(firstRoot)]));
        data.SetInteger(0x0004, 0x1202, static_cast<int>(offsets[static_cast<std::size_t>(lastRoot)]));
    }
    WriteToStream(data, stream, tsEL, 100, false, -1);
}

// The mode is stored even when there is no image object yet; an existing one gets it at once.
void TDicomDataset::SetLabelMode(TDrawLabelMode mode) {
    LabelMode = mode;
    if (TDicomImageObject* image = Attributes ? Attributes->FindImageObject() : nullptr) image->SetLabelMode(mode);
}

} // namespace vistrel
