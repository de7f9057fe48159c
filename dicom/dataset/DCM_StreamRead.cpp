// Reading: element headers and values, sequences and items, encapsulated
// pixel data and the data-set read loops.
#include <algorithm>
#include <cstring>
#include <vector>

#include "dicom/dataset/DCM_Stream.h"
#include "dicom/dataset/KeptFileStream.h"
#include "dicom/dataset/DicomAttribute.h"
#include "dicom/dataset/DicomAttributes.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

constexpr std::uint32_t PixelDataTag = 0x7FE00010;

VISTREL_EXCEPTION(EDicomNestingError, EDicomReadError);

std::string TagText(const TDicomAttribute& a) {
    return IntToHex(a.Group, 4) + "," + IntToHex(a.Element, 4);
}

// Why a header whose length does not fit its value's fixed size stops a data set.
std::string Misfit(const TDicomAttribute& a, std::uint32_t length, std::int64_t at) {
    if (length == DicomUndefinedLength)
        return Format("(%s) at offset %d: undefined length for a value of fixed size", {TagText(a), at});
    return Format("(%s) at offset %d: length %u is not a multiple of %d", {TagText(a), at, length, GetTypeSize(a.TypeCode)});
}

// Undefined lengths end at a delimiter: other bytes there are no part of the value.
[[noreturn]] void NotAnItem(std::uint16_t group, std::uint16_t element, std::int64_t at) {
    throw EDicomTruncated(Format("(%s) at offset %d is neither an item nor a sequence delimiter",
                                 {IntToHex(group, 4) + "," + IntToHex(element, 4), at}));
}

// Re-raises e with a new message, keeping what kind of failure it was.
[[noreturn]] void Reraise(const Exception& e, std::string message) {
    if (dynamic_cast<const EDicomNestingError*>(&e)) throw EDicomNestingError(std::move(message));
    if (dynamic_cast<const EDicomTruncated*>(&e)) throw EDicomTruncated(std::move(message));
    if (dynamic_cast<const EDicomReadError*>(&e)) throw EDicomReadError(std::move(message));
    throw Exception(std::move(message));
}

bool IsLongForm(TDicomTypeCode code) {
    return code == vrUNKNOWN || code == vrOB || code == vrSQ || code == vrOW || code == vrUT ||
           code == vrOW_OB;
}

// VRs of the standard newer than the type-code table: all take the long header;
// UC and UR hold text, the others are held as bytes.
bool NewerVR(const char vr[2], TDicomTypeCode& code) {
    static constexpr const char* texts[] = {"UC", "UR", "UV", "SV", "OD", "OL", "OV", "OF"};
    for (const char* t : texts) {
        if (vr[0] == t[0] && vr[1] == t[1]) {
            code = (vr[0] == 'U' && (vr[1] == 'C' || vr[1] == 'R')) ? vrUT : vrOB;
            return true;
        }
    }
    return false;
}

bool IsNativeSyntax(std::int32_t ts) { return ts == tsIL || ts == tsEL || ts == tsEB; }

// Switches a stream's transfer syntax for the span of a scope.
class TSyntaxScope {
public:
    TSyntaxScope(TDicomStream& s, std::int32_t ts) : S(s), Saved(s.TransferSyntax) { S.TransferSyntax = ts; }
    ~TSyntaxScope() { S.TransferSyntax = Saved; }
    TSyntaxScope(const TSyntaxScope&) = delete;
    TSyntaxScope& operator=(const TSyntaxScope&) = delete;

private:
    TDicomStream& S;
    std::int32_t Saved;
};

} // namespace

bool TDicomStream::ReadHeader(TDicomAttribute& a, std::uint32_t& length) {
    a.Group = ReadWord();
    a.Element = ReadWord();
    a.DictEntry = &DicomDictionary().FindTag(a.Group, a.Element);
    a.TypeCode = a.Element == 0 ? vrUL : a.DictEntry->TypeCode;
    // a private creator is LO whatever a vendor dictionary says
    if ((a.Group & 1) != 0 && a.Element >= 0x0010 && a.Element <= 0x00FF) a.TypeCode = vrLO;
    // the standard's entries beyond the library's table stand in only for a VR the stream lacks
    if (a.DictEntry->Supplement && ExplicitFor(a.Group)) a.TypeCode = vrUNKNOWN;
    LastVRWasUN = false;
    if (a.Group == 0xFFFE) {
        // items and delimiters carry no VR in any syntax
        length = ReadDWord();
    } else if (!ExplicitFor(a.Group)) {
        length = ReadDWord();
    } else {
        char vr[2];
        ReadExact(vr, 2);
        TDicomTypeCode fileCode;
        bool longForm;
        if (NewerVR(vr, fileCode)) {
            longForm = true;
        } else {
            fileCode = GetTypeCode(std::string_view(vr, 2));
            longForm = IsLongForm(fileCode) && fileCode != vrOW_OB;
        }
        if (longForm) {
            Skip(2);
            length = ReadDWord();
        } else {
            length = ReadWord();
        }
        if (fileCode == vrUNKNOWN) {
            // "UN" tells nothing of the value: the dictionary's type holds
            LastVRWasUN = true;
        } else if (a.TypeCode == vrUS_SS && fileCode == vrUS) {
            // the file says which of the two: unsigned whatever the pixels are
            a.TypeCode = vrUS;
        } else if (a.Element != 0 && a.TypeCode == vrUNKNOWN) {
            // a tag the dictionary does not know takes the file's VR
            a.TypeCode = fileCode;
        } else if (a.Element != 0 && (DicomValueKindOf(fileCode, a.Group, a.Element) !=
                                           DicomValueKindOf(a.TypeCode, a.Group, a.Element) ||
                                       GetTypeSize(fileCode) != GetTypeSize(a.TypeCode))) {
            // the file's VR holds a value of another kind (or binary size) than
            // the dictionary's: the value is read and written back under it
            a.TypeCode = fileCode;
        }
    }
    a.ValueKind = DicomValueKindOf(a.TypeCode, a.Group, a.Element);
    int size = GetTypeSize(a.TypeCode);
    if (size > 0 && (length == DicomUndefinedLength || length % static_cast<std::uint32_t>(size) != 0)) {
        if (length != DicomUndefinedLength) Skip(length);
        return false;
    }
    return true;
}

bool TDicomStream::ReadValue(TDicomAttribute& a, std::uint32_t length) {
    // a sequence that came as UN holds its items in implicit VR little endian
    bool cameAsUN = LastVRWasUN && IsExplicit();
    LastVRWasUN = false;
    if (length == 0) return true;
    const bool binary = a.TypeCode == vrOB || a.TypeCode == vrOW_OB || a.TypeCode == vrOW;
    if (length == DicomUndefinedLength && binary) {
        try {
            // Frames of a file read item by item with a notification after each
            // one run in the reading thread, so the threaded path is this loop.
            if (Threaded && a.Tag() == PixelDataTag &&
                (dynamic_cast<TFileStream*>(&Stream) || dynamic_cast<TKeptFileStream*>(&Stream)))
                ReadFrameItems(a);
            else
                ReadSQofOB_OW(a);
        } catch (const Exception& e) {
            Reraise(e, "ReadSQofOB_OW:" + e.Message + ", when read(" + TagText(a) + ")");
        }
        return a.GetCount() > 0;
    }
    if (a.TypeCode == vrSQ && length != DicomUndefinedLength && !ExplicitFor(a.Group) && !StartsWithItem(length)) {
        // the dictionary says sequence but the value holds no items: kept as bytes
        a.TypeCode = vrUNKNOWN;
        a.ValueKind = vkBinary;
    } else if (length == DicomUndefinedLength || a.TypeCode == vrSQ) {
        // a value of undefined length is a sequence
        if (length == DicomUndefinedLength) cameAsUN = cameAsUN || (IsExplicit() && a.TypeCode == vrUNKNOWN);
        a.TypeCode = vrSQ;
        a.ValueKind = vkSequence;
        const std::uint32_t seqLength =
            length != DicomUndefinedLength && GetPosition() + length <= GetSize() ? length : DicomUndefinedLength;
        if (cameAsUN) {
            TSyntaxScope scope(*this, tsIL);
            ReadSequence(a, seqLength);
        } else {
            ReadSequence(a, seqLength);
        }
        return true;
    }
    try {
        ReadValues(a, length);
    } catch (const Exception& e) {
        Reraise(e, "Read Data Error:" + e.Message + ", when read(" + TagText(a) + ")");
    }
    return true;
}

bool TDicomStream::StartsWithItem(std::uint32_t length) {
    if (length < 8 || Remaining() < 4) return false;
    const std::int64_t start = GetPosition();
    const std::uint16_t group = ReadWord();
    const std::uint16_t element = ReadWord();
    Seek(start);
    return group == 0xFFFE && element == 0xE000;
}

void TDicomStream::ReadValues(TDicomAttribute& a, std::uint32_t length) {
    // one length check before anything is allocated
    if (length > Remaining())
        throw EDicomTruncated(Format("value of %u bytes but %d bytes left", {length, Remaining()}));
    int size = GetTypeSize(a.TypeCode);
    if (size > 0) {
        for (std::uint32_t i = 0; i < length / static_cast<std::uint32_t>(size); ++i) ReadFixedValue(a);
    } else if (a.TypeCode == vrUNKNOWN || a.TypeCode == vrOB || a.TypeCode == vrOW_OB ||
               a.TypeCode == vrOW) {
        ReadPixelItem(a, length);
    } else {
        ReadTextValues(a, length);
    }
}

void TDicomStream::ReadFixedValue(TDicomAttribute& a) {
    switch (a.TypeCode) {
    case vrUL:
    case vrSL: a.AddInteger(static_cast<std::int32_t>(ReadDWord())); break;
    case vrUS: a.AddInteger(ReadWord()); break;
    case vrUS_SS:
        // no VR on the wire: signed or not is known once the data set is read
        ReadUsOrSs = true;
        a.AddInteger(ReadWord());
        break;
    case vrAT: {
        std::uint32_t group = ReadWord();
        std::uint32_t element = ReadWord();
        a.AddInteger(static_cast<std::int32_t>(group << 16 | element));
        break;
    }
    case vrSS: a.AddSmallInt(static_cast<std::int16_t>(ReadWord())); break;
    case vrFL: {
        std::uint32_t bits = ReadDWord();
        float v;
        std::memcpy(&v, &bits, 4);
        a.AddSingle(v);
        break;
    }
    case vrFD: {
        std::uint32_t first = ReadDWord();
        std::uint32_t second = ReadDWord();
        std::uint64_t bits = IsBigEndian() ? (std::uint64_t(first) << 32 | second)
                                           : (std::uint64_t(second) << 32 | first);
        double v;
        std::memcpy(&v, &bits, 8);
        a.AddDouble(v);
        break;
    }
    default: Skip(GetTypeSize(a.TypeCode)); break;
    }
}

void TDicomStream::ReadTextValues(TDicomAttribute& a, std::uint32_t length) {
    std::string block(length, '\0');
    ReadExact(block.data(), length);
    // a text ends at its first zero byte
    std::size_t zero = block.find('\0');
    if (zero != std::string::npos) block.resize(zero);
    a.AddTextValues(block);
}

void TDicomStream::AddFrame(TDicomAttribute& a, std::uint32_t length, bool defer) {
    if (length > Remaining())
        throw EDicomTruncated(Format("frame of %u bytes but %d bytes left", {length, Remaining()}));
    if (defer) {
        a.AddValue(TDicomImageData::CreateDeferred(TransferSyntax, length, Stream));
        Position += length;
        return;
    }
    std::vector<std::uint8_t> bytes(length);
    ReadExact(bytes.data(), length);
    a.AddValue(std::make_unique<TDicomImageData>(TransferSyntax, std::move(bytes)));
}

std::int64_t NativeFrameBits(TDicomAttributes& list) {
    // each of these is a US: other values describe no frame
    auto geometry = [&list](std::uint16_t element) -> std::int64_t {
        const std::int32_t v = list.GetInteger(0x0028, element);
        return v > 0 && v <= 0xFFFF ? v : 0;
    };
    const std::int64_t bitsAllocated = geometry(0x0100);
    const std::int64_t sampleBits = bitsAllocated == 1 ? 1 : 8 * ((bitsAllocated + 7) / 8);
    return geometry(0x0002) * geometry(0x0010) * geometry(0x0011) * sampleBits;
}

void TDicomStream::ReadNativeFrames(TDicomAttribute& a, std::uint32_t length, bool notify) {
    TDicomAttributes* owner = a.Owner;
    int frames = owner ? owner->GetInteger(0x0028, 0x0008) : 0;
    const bool defer = DeferFrames && !notify;
    if (frames < 2) {
        AddFrame(a, length, defer);
        if (owner) Fire(owner->OnLoadFrame, &a);
        return;
    }
    const std::int64_t frameBits = NativeFrameBits(*owner);
    if (frameBits <= 0 || frameBits > 8 * std::int64_t(length)) {
        // geometry that does not describe the value: keep it as one frame
        AddFrame(a, length, defer);
        if (owner) Fire(owner->OnLoadFrame, &a);
        return;
    }
    const std::int64_t count = std::min<std::int64_t>(frames, 8 * std::int64_t(length) / frameBits);
    if (frameBits % 8 != 0) {
        ReadBitFrames(a, length, frameBits, count);
        return;
    }
    const std::int64_t frameSize = frameBits / 8;
    for (std::int64_t i = 0; i < count; ++i) {
        AddFrame(a, static_cast<std::uint32_t>(frameSize), defer);
        Fire(owner->OnLoadFrame, &a);
    }
    Skip(length - count * frameSize);
}

void TDicomStream::ReadBitFrames(TDicomAttribute& a, std::uint32_t length, std::int64_t frameBits,
                                 std::int64_t count) {
    // a frame that starts inside a byte cannot be read from its place later
    if (length > Remaining())
        throw EDicomTruncated(Format("value of %u bytes but %d bytes left", {length, Remaining()}));
    std::vector<std::uint8_t> value(length);
    ReadExact(value.data(), length);
    for (std::int64_t i = 0; i < count; ++i) {
        std::vector<std::uint8_t> frame(static_cast<std::size_t>((frameBits + 7) / 8));
        CopyBits(value.data(), i * frameBits, frame.data(), 0, frameBits);
        a.AddValue(std::make_unique<TDicomImageData>(TransferSyntax, std::move(frame)));
        Fire(a.Owner->OnLoadFrame, &a);
    }
}

void TDicomStream::ReadPixelItem(TDicomAttribute& a, std::uint32_t length) {
    if (length > Remaining())
        throw EDicomTruncated(Format("value of %u bytes but %d bytes left", {length, Remaining()}));
    if (a.Tag() != PixelDataTag) {
        auto stream = std::make_unique<TOBStream>();
        stream->SetSize(length);
        ReadExact(stream->Memory(), length);
        a.ValueKind = vkBinary;
        a.AddValue(std::move(stream));
        return;
    }
    a.ValueKind = vkPixelData;
    if (InEncapsulated) {
        if (OffsetTableOrEmpty(a, length)) {
            Skip(length);
            return;
        }
        AddFrame(a, length, DeferFrames);
        return;
    }
    if (IsNativeSyntax(TransferSyntax)) {
        ReadNativeFrames(a, length, false);
        return;
    }
    AddFrame(a, length, DeferFrames);
}

bool TDicomStream::OffsetTableOrEmpty(const TDicomAttribute& a, std::uint32_t length) const {
    if (length == 0) return true;
    // Only the first item can be the basic offset table: a Number of Frames
    // that lies must not make the fragments after it look like one.
    if (ItemIndex != 0) return false;
    const int frames = a.Owner ? a.Owner->GetInteger(0x0028, 0x0008) : 0;
    return length <= 4u * static_cast<std::uint32_t>(std::clamp(frames, 1, 0x3FFFFFFF));
}

void TDicomStream::ReadPixelItemNotify(TDicomAttribute& a, std::uint32_t length) {
    if (a.Tag() != PixelDataTag || !InEncapsulated) {
        ReadPixelItem(a, length);
        return;
    }
    if (OffsetTableOrEmpty(a, length)) {
        Skip(length);
        return;
    }
    a.ValueKind = vkPixelData;
    AddFrame(a, length, false);
    if (a.Owner) Fire(a.Owner->OnLoadFrame, &a);
}

void TDicomStream::ReadSequence(TDicomAttribute& a, std::uint32_t length) {
    if (Depth >= MaxNesting)
        throw EDicomNestingError(Format("sequences nested deeper than %d levels", {MaxNesting}));
    struct DepthScope {
        int& d;
        explicit DepthScope(int& depth) : d(depth) { ++d; }
        ~DepthScope() { --d; }
    } scope(Depth);
    a.TypeCode = vrSQ;
    a.ValueKind = vkSequence;
    const std::int64_t start = GetPosition();
    if (length != DicomUndefinedLength) {
        const std::int64_t end = start + length;
        while (GetPosition() < end && Remaining() >= 4) {
            std::uint16_t group = ReadWord();
            std::uint16_t element = ReadWord();
            if (group == 0xFFFE && element == 0xE000)
                ReadItem(a);
            else
                Skip(std::min<std::int64_t>(4, Remaining()));
        }
        if (GetPosition() < end) Seek(end);
        return;
    }
    // Undefined length: the sequence ends at its delimiter, and only there.
    while (Remaining() >= 4) {
        const std::int64_t at = GetPosition();
        std::uint16_t group = ReadWord();
        std::uint16_t element = ReadWord();
        if (group == 0xFFFE && element == 0xE000) {
            ReadItem(a);
        } else if (group == 0xFFFE && element == 0xE0DD) {
            Skip(4);
            return;
        } else {
            NotAnItem(group, element, at);
        }
    }
    throw EDicomTruncated(Format("sequence at offset %d not closed before the end of the stream", {start}));
}

void TDicomStream::ReadItem(TDicomAttribute& a) {
    const std::int64_t itemStart = GetPosition() - 4;
    const std::uint32_t itemLength = ReadDWord();
    std::unique_ptr<TDicomAttributes> item =
        a.Owner ? a.Owner->NewInstance() : std::make_unique<TDicomAttributes>();
    const bool defined = itemLength != DicomUndefinedLength;
    // A defined length that runs past the end is read up to the end: what holds
    // the item (a sequence cut short) finds the missing delimiter or bytes.
    const std::int64_t end = defined ? std::min<std::int64_t>(GetPosition() + itemLength, GetSize()) : GetSize();
    bool closed = defined;
    while (GetPosition() < end && Remaining() >= 4) {
        const std::int64_t start = GetPosition();
        // bytes too few for an element header end the item
        if (defined && end - start < 8) break;
        auto element = std::make_unique<TDicomAttribute>(item.get());
        std::uint32_t length = 0;
        bool ok = ReadHeader(*element, length);
        if (element->Group == 0xFFFE) {
            // the next item or the sequence delimiter closes the item too
            if (element->Element != 0xE00D) Seek(start);
            closed = true;
            break;
        }
        if (defined && GetPosition() > end) {
            // a header that runs past the item ends it: what follows begins at its end
            Seek(end);
            break;
        }
        if (ok && ReadValue(*element, length)) item->Add(std::move(element));
    }
    if (!closed) throw EDicomTruncated(Format("item at offset %d not closed before the end of the stream", {itemStart}));
    if (defined && GetPosition() < end) Seek(end);
    // an empty item is an item all the same: later items keep their places
    item->UndefinedLengthItem = !defined;
    a.AddValue(std::move(item));
}

void TDicomStream::ReadEncapsulatedItems(TDicomAttribute& a,
                                         void (TDicomStream::*readItem)(TDicomAttribute&, std::uint32_t)) {
    struct Flag {
        bool& f;
        explicit Flag(bool& flag) : f(flag) { f = true; }
        ~Flag() { f = false; }
    } inItems(InEncapsulated);
    const std::int64_t start = GetPosition();
    for (ItemIndex = 0; Remaining() >= 4; ++ItemIndex) {
        const std::int64_t at = GetPosition();
        std::uint16_t group = ReadWord();
        std::uint16_t element = ReadWord();
        if (group == 0xFFFE && element == 0xE0DD) {
            Skip(4);
            return;
        }
        if (group != 0xFFFE || element != 0xE000) NotAnItem(group, element, at);
        (this->*readItem)(a, ReadDWord());
    }
    throw EDicomTruncated(Format("items at offset %d not closed before the end of the stream", {start}));
}

void TDicomStream::ReadSQofOB_OW(TDicomAttribute& a) { ReadEncapsulatedItems(a, &TDicomStream::ReadPixelItem); }

void TDicomStream::ReadFrameItems(TDicomAttribute& a) {
    ReadEncapsulatedItems(a, &TDicomStream::ReadPixelItemNotify);
}

namespace {

bool IsLutDescriptor(std::uint32_t tag) {
    return (tag >= 0x00281100 && tag <= 0x00281103) || (tag >= 0x00281111 && tag <= 0x00281113) ||
           tag == 0x00283002;
}

// "US or SS" values read without a VR (zero-extended words) become signed where
// the Pixel Representation in force is 1: the list's own, else that of the list
// holding it. Of a LUT descriptor only the first mapped value is signed.
void SignUsOrSsValues(TDicomAttributes& list, bool holderSigned) {
    bool signedPixels = holderSigned;
    if (const TDicomAttribute* pr = list.Find(0x0028, 0x0103); pr && pr->GetCount() > 0)
        signedPixels = pr->GetAsInteger(0) != 0;
    for (int i = 0; i < list.GetCount(); ++i) {
        TDicomAttribute* a = list.GetItem(i);
        if (a->ValueKind == vkSequence) {
            for (int k = 0; k < a->GetCount(); ++k)
                if (TDicomAttributes* item = a->GetItem(k)) SignUsOrSsValues(*item, signedPixels);
            continue;
        }
        if (!signedPixels || a->TypeCode != vrUS_SS || a->ValueKind != vkInteger) continue;
        const bool descriptor = IsLutDescriptor(a->Tag());
        for (int v = 0; v < a->GetCount(); ++v) {
            const std::int32_t word = a->GetAsInteger(v);
            if ((!descriptor || v == 1) && word > 0x7FFF && word <= 0xFFFF) a->SetAsInteger(v, word - 0x10000);
        }
    }
}

enum class TLoopRule { DataSet, PDUCommand, PDUData };

void ReadLoop(TDicomAttributes& list, std::int64_t start, TStream& stream, std::int32_t ts, bool defer,
              bool threaded, TLoopRule rule) {
    TDicomStream s(stream, ts);
    s.DeferFrames = defer || threaded;
    s.Threaded = threaded;
    // also over what a failed read keeps
    struct TSignPass {
        TDicomStream& S;
        TDicomAttributes& List;
        ~TSignPass() {
            if (S.ReadUsOrSs) SignUsOrSsValues(List, false);
        }
    } signPass{s, list};
    s.Seek(start);
    while (s.GetPosition() < s.GetSize()) {
        auto element = std::make_unique<TDicomAttribute>(&list);
        try {
            const std::int64_t at = s.GetPosition();
            std::uint32_t length = 0;
            const bool header = s.ReadHeader(*element, length);
            const bool value = header && s.ReadValue(*element, length);
            if (!value) {
                // The network loops end quietly; a data set stops here only for
                // pixel data, behind which nothing is read anyway.
                if (rule != TLoopRule::DataSet || (header && element->Tag() == PixelDataTag)) return;
                throw EDicomTruncated(header ? Format("(%s) at offset %d holds no item", {TagText(*element), at})
                                             : Misfit(*element, length, at));
            }
        } catch (const Exception& e) {
            switch (rule) {
            case TLoopRule::DataSet:
                Reraise(e, Format("ReadData:%s,%d,%d", {e.Message, int(element->Group), int(element->Element)}));
            case TLoopRule::PDUCommand:
                Reraise(e, "ReadDataPDUCommand:" + e.Message + ", when read(" + TagText(*element) + ")");
            case TLoopRule::PDUData:
                Reraise(e, "ReadDataPDUData " + e.Message + ", when read(" + TagText(*element) + ")");
            }
        }
        Fire(list.OnReadAttribute, &list, element.get(), s.GetPosition());
        if (rule == TLoopRule::PDUCommand && element->Group != 0x0000) return;
        if (element->Element == 0x0000) continue;
        const bool pixelData = element->Tag() == PixelDataTag;
        list.Add(std::move(element));
        if (pixelData && rule == TLoopRule::DataSet) return;
    }
}

} // namespace

void ReadData(TDicomAttributes& list, std::int64_t start, TStream& stream, std::int32_t transferSyntax,
              bool deferFrames, bool threaded) {
    ReadLoop(list, start, stream, transferSyntax, deferFrames, threaded, TLoopRule::DataSet);
}

void ReadDataPDUCommand(TDicomAttributes& list, std::int64_t start, TStream& stream, std::int32_t transferSyntax) {
    ReadLoop(list, start, stream, transferSyntax, false, false, TLoopRule::PDUCommand);
}

void ReadDataPDUData(TDicomAttributes& list, std::int64_t start, TStream& stream, std::int32_t transferSyntax) {
    ReadLoop(list, start, stream, transferSyntax, false, false, TLoopRule::PDUData);
}

} // namespace vistrel
