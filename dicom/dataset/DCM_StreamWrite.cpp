// Writing: element headers and values, sequences and items, encapsulated and
// multi-frame pixel data, value and group lengths and their back-patching.
//
// Every length comes from the same per-value text and frame byte functions
// that the writer uses for the bytes, so announced and written sizes agree;
// the top-level back-patching only catches re-encoded frames.
#include <algorithm>
#include <cstring>
#include <vector>

#include "dicom/dataset/DCM_PixelEncode.h"
#include "dicom/dataset/DCM_Stream.h"
#include "dicom/dataset/DicomAttribute.h"
#include "dicom/dataset/DicomAttributes.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

// Hands out a reference to one shared slot, so an encoder is installed by assigning through it.
// EncodedFrame throws while the slot is empty. The function-local static is built on first use,
// which keeps it clear of start-up order between source files.
TDicomFrameEncoder& DicomFrameEncoder() {
    static TDicomFrameEncoder encoder;
    return encoder;
}

TPixelWritePreparer& PixelWritePreparer() {
    static TPixelWritePreparer preparer;
    return preparer;
}

namespace {

constexpr std::uint32_t PixelDataTag = 0x7FE00010;

// Under these three syntaxes the frames go out as one plain value. Any other code is treated as
// encapsulated, with an item per frame and an undefined length.
bool IsNative(std::int32_t ts) { return ts == tsIL || ts == tsEL || ts == tsEB; }

bool IsBinaryCode(TDicomTypeCode code) {
    return code == vrUNKNOWN || code == vrOB || code == vrOW_OB || code == vrOW;
}

// Both tests are needed: the pixel-data tag may also carry plain binary values, and those take the
// binary branches instead.
bool IsPixelData(const TDicomAttribute& a) { return a.Tag() == PixelDataTag && a.ValueKind == vkPixelData; }

// Rounds up to an even count, as DICOM values must have even length: 5 gives 6, 6 stays 6.
std::uint32_t Even(std::uint64_t n) { return static_cast<std::uint32_t>((n + 1) & ~std::uint64_t(1)); }

// Without an owning list the result is 0, which turns byte swapping off and selects "OB" rather
// than "OW".
int BitsAllocated(const TDicomAttribute& a) { return a.Owner ? a.Owner->GetInteger(0x0028, 0x0100) : 0; }

// Frames of the pixel-data element that a stream writes: all, or only FrameIndex.
std::vector<TDicomImageData*> FramesToWrite(const TDicomAttribute& a, int frameIndex) {
    std::vector<TDicomImageData*> frames;
    // A negative index means all frames. An index with no frame behind it gives an empty list, not
    // an error.
    if (frameIndex >= 0) {
        if (TDicomImageData* f = a.GetFrame(frameIndex)) frames.push_back(f);
        return frames;
    }
    for (int i = 0; i < a.GetCount(); ++i)
        if (IsPixelFrameValue(a, i)) frames.push_back(a.GetFrame(i));
    return frames;
}

// Whether a frame's bytes can go out unchanged (or byte-swapped) under ts.
bool NeedsEncoder(const TDicomImageData& f, std::int32_t ts) { return FrameNeedsEncoding(f, ts); }

// True when the stored byte order differs from the one being written. Decoded frames count as
// little-endian whatever syntax they came in, so a decoded 16-bit frame is swapped for tsEB, while
// an undecoded tsEB frame is swapped only for tsIL or tsEL. Samples of up to 8 bits have no byte
// order.
bool NeedsSwap(const TDicomImageData& f, std::int32_t ts, int bitsAllocated) {
    if (bitsAllocated <= 8 || !IsNative(ts)) return false;
    const bool fromBig = !f.Decoded && f.TransferSyntax == tsEB;
    return fromBig != (ts == tsEB);
}

// Lets lengths be computed for a deferred frame without loading its bytes from the source.
std::int64_t StoredSize(const TDicomImageData& f) { return f.Deferred ? f.SourceLength : f.Size; }

// Several binary values under one element are written as separate items, so such an element gets
// an undefined length and "OB" even in native syntaxes.
bool IsMultiBinary(const TDicomAttribute& a) {
    return a.ValueKind == vkBinary && a.GetCount() > 1 && IsBinaryCode(a.TypeCode);
}

// The stream settings that lengths depend on, bundled so that the free length functions and
// TDicomStream run the same calculation. A negative FrameIndex stands for all frames.
struct TRules {
    std::int32_t TransferSyntax;
    bool UndefinedLength;
    int FrameIndex;
};

// Declared ahead because ValueLength and EncodedLength call each other for nested sequences.
std::uint64_t EncodedLength(const TDicomAttributes& list, const TRules& r);

// An item goes out with an undefined length when its sequence does, and an
// empty one also when it came so.
bool ItemUndefined(const TDicomAttributes& item, bool sequenceUndefined) {
    return sequenceUndefined || (item.UndefinedLengthItem && item.GetCount() == 0);
}

// Native 1-bit frames whose bits do not fill whole bytes follow each other bit
// by bit: the bits of each frame, or 0 when frames are whole bytes.
std::int64_t UnalignedFrameBits(const TDicomAttribute& a, std::size_t frames) {
    if (frames < 2 || !a.Owner || BitsAllocated(a) != 1) return 0;
    std::int64_t bits = 1;
    for (std::uint16_t element : {0x0002, 0x0010, 0x0011}) {
        const std::int32_t v = a.Owner->GetInteger(0x0028, element);
        // A factor outside 1 to 65535 makes the product 0, which then reads as whole bytes. Three
        // in-range factors stay below 2^48, so the product cannot overflow. Frames of 3 by 3 with
        // one sample give 9 bits, and 9 % 8 is not 0, so 9 is returned.
        bits *= v > 0 && v <= 0xFFFF ? v : 0;
    }
    return bits % 8 != 0 ? bits : 0;
}

// Sequences go out with undefined lengths when the stream says so, and in
// implicit VR also when the dictionary does not name the tag SQ: a reader
// knows such a value for a sequence only by its undefined length.
bool SequenceUndefined(const TDicomAttribute& a, const TRules& r) {
    if (r.UndefinedLength) return true;
    // Group 0002 is written in explicit VR whatever the data set's syntax, so its sequences are
    // recognised by their letters.
    if (r.TransferSyntax != tsIL || a.Group == 0x0002) return false;
    const TDDictEntry& entry = a.DictEntry ? *a.DictEntry : DicomDictionary().FindTag(a.Group, a.Element);
    return entry.TypeCode != vrSQ;
}

// The two VR letters written for an element in explicit syntaxes.
std::string VRLetters(const TDicomAttribute& a, std::int32_t ts, std::uint64_t length) {
    if (a.Tag() == PixelDataTag && IsBinaryCode(a.TypeCode)) {
        // Encapsulated frames are a byte stream, so they are "OB" whatever the bits allocated.
        if (a.ValueKind == vkPixelData && !IsNative(ts)) return "OB";
        return BitsAllocated(a) > 8 ? "OW" : "OB";
    }
    if (IsMultiBinary(a)) return "OB";
    std::string letters;
    if (a.TypeCode == vrUNKNOWN || a.TypeCode == vrNONE || a.TypeCode < 0 || a.TypeCode >= DicomTypeCount)
        letters = "UN";
    else
        letters = std::string(DicomTypeNames[static_cast<std::size_t>(a.TypeCode)].substr(0, 2));
    const bool longForm = letters == "UN" || letters == "OB" || letters == "SQ" || letters == "OW" || letters == "UT";
    // Example: text of 70000 bytes under a short-form VR goes out as "UT", and 40000 two-byte
    // integers, 80000 bytes, go out as "UN". Both have a 4-byte length field. HeaderLength has to
    // see the same length, or it would count 8 bytes where 12 are written.
    if (!longForm && length > 0xFFFF) {
        // the 2-byte length cannot hold the value: write it in a long form
        letters = a.ValueKind == vkString ? "UT" : "UN";
    }
    return letters;
}

// These VRs take two reserved bytes and a 4-byte length after the letters, making a 12-byte
// header; the others have a 2-byte length and an 8-byte header. The list must match the one in
// VRLetters.
bool LongLetters(const std::string& l) { return l == "UN" || l == "OB" || l == "SQ" || l == "OW" || l == "UT"; }

// Counts the bytes WriteValue will produce, padding included, without writing. Each branch mirrors
// one writing method, so a change to either side has to be made in both. Frames that need
// re-encoding are counted at their stored size, which makes the result an estimate that
// WriteSequence and WriteList correct after writing.
std::uint64_t ValueLength(const TDicomAttribute& a, const TRules& r) {
    const int count = a.GetCount();
    if (count == 0) return 0;
    const int size = GetTypeSize(a.TypeCode);
    // Fixed-size numbers need no look at the values: three 2-byte integers take 6 bytes. Numbers
    // held as strings fall through to the text count below.
    if (size > 0 && a.ValueKind != vkString) return std::uint64_t(size) * std::uint64_t(count);
    std::uint64_t total = 0;
    switch (a.ValueKind) {
    case vkSequence: {
        const bool undefined = SequenceUndefined(a, r);
        for (int i = 0; i < count; ++i) {
            // Eight bytes for the item tag and length, the content, and eight more for the item
            // delimiter when the item has no defined length. Null items add nothing, and
            // WriteSequence skips them too.
            if (const TDicomAttributes* item = a.GetItem(i))
                total += 8 + EncodedLength(*item, r) + (ItemUndefined(*item, undefined) ? 8 : 0);
        }
        return total + (undefined ? 8 : 0);
    }
    case vkBinary:
        for (int i = 0; i < count; ++i) {
            const TOBStream* s = a.GetStream(i);
            // With several values each gets an 8-byte item header and its own padding, and a
            // delimiter closes the element. Streams of 5 and 4 bytes make (6 + 8) + (4 + 8) + 8 =
            // 34.
            total += Even(s ? std::uint64_t(s->Size()) : 0) + (count > 1 ? 8 : 0);
        }
        return total + (count > 1 ? 8 : 0);
    case vkPixelData: {
        std::vector<TDicomImageData*> frames = FramesToWrite(a, r.FrameIndex);
        if (IsNative(r.TransferSyntax)) {
            // Packed frames are rounded up once for the whole value, not per frame: four frames of
            // 9 bits are 36 bits, so 5 bytes, padded to 6.
            if (const std::int64_t bits = UnalignedFrameBits(a, frames.size()))
                return Even((std::uint64_t(bits) * frames.size() + 7) / 8);
            for (TDicomImageData* f : frames) total += std::uint64_t(StoredSize(*f));
            return Even(total);
        }
        // One frame of 101 bytes counts 8 + 4 for the table item, 8 + 102 for the frame item and 8
        // for the sequence delimiter, 130 in all. The element's own header says undefined; the sum
        // serves the lengths of the group and items around it.
        total = 8 + 4 * frames.size();  // the offset table
        for (TDicomImageData* f : frames) total += 8 + Even(std::uint64_t(StoredSize(*f)));
        return total + 8;
    }
    default:
        // One separator byte stands between neighbouring values, so texts of 1 and 2 characters
        // take 1 + 1 + 2 = 4 bytes.
        for (int i = 0; i < count; ++i) total += a.ValueToDicomText(i).size() + (i > 0 ? 1 : 0);
        return Even(total);
    }
}

int HeaderLength(const TDicomAttribute& a, const TRules& r) {
    // Implicit VR has a 4-byte tag and a 4-byte length and no letters. In explicit VR the value
    // length must be known first, since a long value can push a short-form VR into the 12-byte
    // form.
    if (a.Group != 0x0002 && r.TransferSyntax == tsIL) return 8;
    return LongLetters(VRLetters(a, r.TransferSyntax, ValueLength(a, r))) ? 12 : 8;
}

std::uint64_t EncodedLength(const TDicomAttributes& list, const TRules& r) {
    std::uint64_t total = 0;
    for (int i = 0; i < list.GetCount(); ++i) {
        const TDicomAttribute* a = list.GetItem(i);
        total += HeaderLength(*a, r) + ValueLength(*a, r);
    }
    return total;
}

// A frame's bytes under ts through the pixel encoder.
std::vector<std::uint8_t> EncodedFrame(TDicomAttribute& a, TDicomImageData& f, std::int32_t ts, int quality) {
    TDicomFrameEncoder& encoder = DicomFrameEncoder();
    // An empty slot is reported here, at the moment a frame really needs encoding; writing frames
    // unchanged works without an encoder.
    if (!encoder) throw EDicomWriteError(Format("no pixel encoder for transfer syntax %d", {ts}));
    return encoder(a, f, ts, quality);
}

// Stops at 0xFFFFFFFE because 0xFFFFFFFF in a length field means undefined length.
std::uint32_t Clamp32(std::uint64_t n) { return n > 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<std::uint32_t>(n); }

} // namespace

int TDicomStream::GetHeaderLength(const TDicomAttribute& a) const {
    return HeaderLength(a, {TransferSyntax, UndefinedLength, FrameIndex});
}

std::uint32_t TDicomStream::GetValueLength(const TDicomAttribute& a) const {
    return Clamp32(ValueLength(a, {TransferSyntax, UndefinedLength, FrameIndex}));
}

// The free functions assume defined lengths and all frames; the stream's own methods above use its
// settings instead.
int GetHeaderLength(const TDicomAttribute& a, std::int32_t ts) { return HeaderLength(a, {ts, false, -1}); }

std::uint32_t GetValueLength(const TDicomAttribute& a, std::int32_t ts) {
    return Clamp32(ValueLength(a, {ts, false, -1}));
}

std::uint32_t GetEncodedLength(const TDicomAttributes& list, std::int32_t ts) {
    return Clamp32(EncodedLength(list, {ts, false, -1}));
}

std::uint32_t GetGroupLength(const TDicomAttributes& list, std::uint16_t group, std::int32_t ts) {
    std::uint64_t total = 0;
    const TRules r{ts, false, -1};
    for (int i = 0; i < list.GetCount(); ++i) {
        const TDicomAttribute* a = list.GetItem(i);
        // The group-length element itself is left out, because its value counts only the bytes
        // that follow it.
        if (a->Group == group && a->Element != 0) total += HeaderLength(*a, r) + ValueLength(*a, r);
    }
    return Clamp32(total);
}

void SetGroupLengths(TDicomAttributes& list, std::int32_t ts) {
    // Equal groups must lie next to each other, since the loop below compares each group only with
    // the last one collected.
    list.Sort();
    std::vector<std::uint16_t> groups;
    for (int i = 0; i < list.GetCount(); ++i) {
        std::uint16_t g = list.GetItem(i)->Group;
        if (groups.empty() || groups.back() != g) groups.push_back(g);
    }
    // The groups were gathered beforehand because FindOrAdd can insert into the list, which would
    // upset a loop running over its indexes.
    for (std::uint16_t g : groups) {
        std::uint32_t length = GetGroupLength(list, g, ts);
        TDicomAttribute* gl = list.FindOrAdd(g, 0x0000);
        gl->ClearValues();
        gl->AddInteger(static_cast<std::int32_t>(length));
    }
    // Puts newly added group-length elements in their place ahead of the rest of their group.
    list.Sort();
}

// Returns the length it announced, or -1 for an undefined one, so that WriteList can compare it
// with the bytes really written. The conditions for -1 must match those by which WriteValue picks
// a method that ends with a delimiter.
std::int64_t TDicomStream::WriteHeader(TDicomAttribute& a) {
    const TRules r{TransferSyntax, UndefinedLength, FrameIndex};
    std::int64_t length;
    if (a.GetCount() == 0)
        length = 0;
    else if ((a.ValueKind == vkSequence && SequenceUndefined(a, r)) || IsMultiBinary(a) ||
             (IsPixelData(a) && !IsNative(TransferSyntax)))
        length = -1;
    else
        length = Clamp32(ValueLength(a, r));
    RewriteHeader(a, length);
    return length;
}

// Writes tag, letters and length at the current position. WriteList calls it a second time over an
// existing header once the real length is known, so the header must come out equally long.
void TDicomStream::RewriteHeader(TDicomAttribute& a, std::int64_t length) {
    if ((a.ValueKind == vkSequence && SequenceUndefined(a, {TransferSyntax, UndefinedLength, FrameIndex})) ||
        IsMultiBinary(a) || (IsPixelData(a) && a.GetCount() > 0 && !IsNative(TransferSyntax)))
        length = -1;
    const std::uint32_t field = length < 0 ? DicomUndefinedLength : static_cast<std::uint32_t>(length);
    WriteWord(a.Group);
    WriteWord(a.Element);
    if (!ExplicitFor(a.Group)) {
        WriteDWord(field);
        return;
    }
    // An undefined length is passed as 0 so that it does not trigger the switch to a long form.
    std::string letters = VRLetters(a, TransferSyntax, length < 0 ? 0 : std::uint64_t(length));
    // "US or SS" follows the Pixel Representation of the data set being written
    if (a.TypeCode == vrUS_SS && SignedPixels && letters == "US") letters = "SS";
    WriteString(letters);
    if (LongLetters(letters)) {
        WriteWord(0);
        WriteDWord(field);
    } else {
        // The cast loses nothing: VRLetters has already moved values above 0xFFFF to a long form.
        WriteWord(static_cast<std::uint16_t>(field));
    }
}

void TDicomStream::WriteValue(TDicomAttribute& a) {
    if (a.GetCount() == 0) return;
    if (a.ValueKind == vkSequence)
        WriteSequence(a);
    else if (IsMultiBinary(a) || (IsPixelData(a) && !IsNative(TransferSyntax)))
        WriteEncapsulated(a);
    else
        WriteValues(a);
}

void TDicomStream::WriteFixedValues(TDicomAttribute& a) {
    for (int i = 0; i < a.GetCount(); ++i) {
        const TDicomValue& v = a.GetValue(i);
        switch (a.TypeCode) {
        case vrUL:
        case vrSL: WriteDWord(static_cast<std::uint32_t>(a.GetAsInteger(i))); break;
        case vrUS:
        case vrUS_SS: WriteWord(static_cast<std::uint16_t>(a.GetAsInteger(i))); break;
        case vrSS: WriteWord(static_cast<std::uint16_t>(a.ValueKind == vkSmallInt ? v.SmallInt : a.GetAsInteger(i))); break;
        // A tag is two 16-bit numbers, group first, so it cannot go out as one 32-bit value. In
        // little-endian, 0x00280010 becomes 28 00 10 00, where a 32-bit write would give 10 00 28
        // 00.
        case vrAT: {
            std::uint32_t tag = static_cast<std::uint32_t>(a.GetAsInteger(i));
            WriteWord(static_cast<std::uint16_t>(tag >> 16));
            WriteWord(static_cast<std::uint16_t>(tag));
            break;
        }
        case vrFL: {
            float f = a.ValueKind == vkSingle ? v.Single : static_cast<float>(a.GetAsFloat(i));
            std::uint32_t bits;
            // Copying the bits is the well-defined way to view a float as an integer; a pointer
            // cast would break the aliasing rules.
            std::memcpy(&bits, &f, 4);
            WriteDWord(bits);
            break;
        }
        case vrFD: {
            double d = a.ValueKind == vkDouble ? v.Double : a.GetAsFloat(i);
            std::uint64_t bits;
            std::memcpy(&bits, &d, 8);
            // WriteDWord covers only 32 bits, so the order of the two halves is settled here, with
            // the high half first for big-endian.
            if (IsBigEndian()) {
                WriteDWord(static_cast<std::uint32_t>(bits >> 32));
                WriteDWord(static_cast<std::uint32_t>(bits));
            } else {
                WriteDWord(static_cast<std::uint32_t>(bits));
                WriteDWord(static_cast<std::uint32_t>(bits >> 32));
            }
            break;
        }
        default: break;
        }
    }
}

void TDicomStream::WriteValues(TDicomAttribute& a) {
    const std::int64_t start = GetPosition();
    // The same test as in ValueLength; the two must choose alike or the announced size would be
    // wrong.
    if (GetTypeSize(a.TypeCode) > 0 && a.ValueKind != vkString) {
        WriteFixedValues(a);
    } else if (a.ValueKind == vkPixelData) {
        std::vector<TDicomImageData*> frames = FramesToWrite(a, FrameIndex);
        if (const std::int64_t bits = UnalignedFrameBits(a, frames.size()))
            WriteBitFrames(a, frames, bits);
        else
            for (TDicomImageData* f : frames) WriteFrameBytes(a, *f);
    } else if (a.ValueKind == vkBinary) {
        WriteBinaryValue(a, 0, false);
    } else {
        WriteTextValues(a);
    }
    // Padding is judged on the whole value, after all its parts are out. Binary data, pixel data
    // and UIDs are padded with a zero byte, other text with a space.
    if ((GetPosition() - start) % 2 != 0) {
        const bool zero = IsBinaryCode(a.TypeCode) || a.TypeCode == vrUI || a.ValueKind == vkPixelData;
        WriteByte(zero ? 0x00 : 0x20);
    }
}

void TDicomStream::WriteTextValues(TDicomAttribute& a) {
    const char separator = a.TypeCode == vrDA ? '-' : '\\';
    for (int i = 0; i < a.GetCount(); ++i) {
        if (i > 0) WriteByte(static_cast<std::uint8_t>(separator));
        WriteString(a.ValueToDicomText(i));
    }
}

// Writes one frame unchanged, byte-swapped or re-encoded, and returns its size without padding,
// which is left to the caller. With DeferFrames set it may also point the frame at its new place
// in the output.
std::int64_t TDicomStream::WriteFrameBytes(TDicomAttribute& a, TDicomImageData& f) {
    std::vector<std::uint8_t> converted;
    const std::uint8_t* bytes = nullptr;
    std::int64_t size = 0;
    bool own = true;  // the bytes written are the frame's stored bytes
    const bool encoded = NeedsEncoder(f, TransferSyntax);
    if (encoded) {
        converted = EncodedFrame(a, f, TransferSyntax, Quality);
        bytes = converted.data();
        size = static_cast<std::int64_t>(converted.size());
        own = false;
    } else {
        std::uint8_t* data = f.GetData();
        // A null pointer is accepted only for a frame that is stored as empty.
        if (!data && StoredSize(f) > 0) throw EDicomWriteError("frame bytes could not be read from their source");
        bytes = data;
        size = f.Size;
        const int bits = BitsAllocated(a);
        if (NeedsSwap(f, TransferSyntax, bits)) {
            // each sample of 2, 4 or 8 bytes turned round
            const std::size_t width = bits > 32 ? 8 : bits > 16 ? 4 : 2;
            converted.assign(bytes, bytes + size);
            for (std::size_t i = 0; i + width <= converted.size(); i += width)
                std::reverse(converted.begin() + static_cast<std::ptrdiff_t>(i),
                             converted.begin() + static_cast<std::ptrdiff_t>(i + width));
            bytes = converted.data();
            own = false;
        }
    }
    // Taken before the write, since a rebound frame needs the offset of its first byte.
    const std::int64_t at = GetPosition();
    Write(bytes, size);
    // A swapped copy is not rebound, because the frame still carries the transfer syntax of its
    // former byte order. A frame already reading from this stream keeps its offset unless it was
    // re-encoded.
    if (DeferFrames && (encoded || (own && f.SourceStream != &Stream))) {
        // rebinding: the frame now reads from its place in the output, an encoded one as
        // the output's transfer syntax
        f.SourceStream = &Stream;
        f.SourceOffset = at;
        f.SourceLength = size;
        if (encoded) f.TransferSyntax = TransferSyntax;
    }
    return size;
}

void TDicomStream::WriteBitFrames(TDicomAttribute& a, const std::vector<TDicomImageData*>& frames,
                                  std::int64_t frameBits) {
    // frames that start inside a byte cannot be rebound to their place in the output
    std::vector<std::uint8_t> value(static_cast<std::size_t>((frameBits * std::int64_t(frames.size()) + 7) / 8));
    const std::size_t frameBytes = static_cast<std::size_t>((frameBits + 7) / 8);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        TDicomImageData& f = *frames[i];
        std::vector<std::uint8_t> encoded;
        const std::uint8_t* bytes = nullptr;
        std::size_t size = 0;
        if (NeedsEncoder(f, TransferSyntax)) {
            encoded = EncodedFrame(a, f, TransferSyntax, Quality);
            bytes = encoded.data();
            size = encoded.size();
        } else {
            bytes = f.GetData();
            size = bytes ? static_cast<std::size_t>(f.Size) : 0;
        }
        // A frame of 9 bits must bring at least 2 bytes. Missing data has size 0 and fails here
        // too, before CopyBits could read past the end.
        if (size < frameBytes) throw EDicomWriteError(Format("frame %d holds fewer bits than its geometry", {int(i)}));
        // Frame i starts at bit i * frameBits, so with 9-bit frames the second one starts one bit
        // into the second byte.
        CopyBits(bytes, 0, value.data(), std::int64_t(i) * frameBits, frameBits);
    }
    Write(value.data(), std::int64_t(value.size()));
}

// Writes one value from its frame if it has one, otherwise from its stream. With withLength set, a
// 4-byte length goes in front and the value is padded, and both count in the returned size;
// otherwise the caller pads.
std::int64_t TDicomStream::WriteBinaryValue(TDicomAttribute& a, int index, bool withLength) {
    const std::int64_t start = GetPosition();
    std::int64_t lengthAt = -1;
    if (withLength) {
        lengthAt = GetPosition();
        // A placeholder: re-encoding may change the size, so the real length is known only after
        // the bytes are out.
        WriteDWord(0);
    }
    std::int64_t size = 0;
    if (TDicomImageData* f = a.GetFrame(index)) {
        size = WriteFrameBytes(a, *f);
    } else if (TOBStream* s = a.GetStream(index)) {
        size = s->Size();
        Write(s->Memory(), size);
    }
    if (withLength) PadAndPatchLength(lengthAt, size);
    return GetPosition() - start;
}

// Call it with the stream positioned right after the value, since the padding byte goes there. A
// size of 5 gets one zero byte and is recorded as 6. The position ends up behind the padding,
// ready for the next write.
void TDicomStream::PadAndPatchLength(std::int64_t lengthAt, std::int64_t size) {
    if (size % 2 != 0) {
        WriteByte(0);
        ++size;
    }
    const std::int64_t end = GetPosition();
    Seek(lengthAt);
    WriteDWord(static_cast<std::uint32_t>(size));
    Seek(end);
}

void TDicomStream::WriteSequence(TDicomAttribute& a) {
    const TRules r{TransferSyntax, UndefinedLength, FrameIndex};
    const bool undefined = SequenceUndefined(a, r);
    for (int i = 0; i < a.GetCount(); ++i) {
        TDicomAttributes* item = a.GetItem(i);
        if (!item) continue;
        item->Sort();
        WriteWord(0xFFFE);
        WriteWord(0xE000);
        const std::int64_t lengthAt = GetPosition();
        const bool itemUndefined = ItemUndefined(*item, undefined);
        // Nested lengths are computed in advance with the same rules, so the patch below is needed
        // only when the content turned out a different size.
        const std::uint32_t announced = itemUndefined ? DicomUndefinedLength : Clamp32(EncodedLength(*item, r));
        WriteDWord(announced);
        const std::int64_t start = GetPosition();
        // Passing false keeps the single-frame replacement of (0028,0008) to the outermost list.
        WriteList(*item, false);
        if (itemUndefined) {
            WriteWord(0xFFFE);
            WriteWord(0xE00D);
            WriteDWord(0);
        } else if (GetPosition() - start != announced) {
            const std::int64_t end = GetPosition();
            Seek(lengthAt);
            WriteDWord(static_cast<std::uint32_t>(end - start));
            Seek(end);
        }
    }
    // Only the sequence's own length decides this: an empty item with an undefined length has
    // already closed itself with an item delimiter.
    if (undefined) {
        WriteWord(0xFFFE);
        WriteWord(0xE0DD);
        WriteDWord(0);
    }
}

void TDicomStream::WriteEncapsulated(TDicomAttribute& a) {
    if (a.ValueKind != vkPixelData) {
        // Each value becomes an item as it stands, and no offset table is built for this kind.
        for (int i = 0; i < a.GetCount(); ++i) {
            WriteWord(0xFFFE);
            WriteWord(0xE000);
            WriteBinaryValue(a, i, true);
        }
    } else {
        std::vector<TDicomImageData*> frames = FramesToWrite(a, FrameIndex);
        // An offset table entry per frame when each value is a frame; fragments
        // of frames that were never merged get an empty table.
        const int numberOfFrames = a.Owner ? std::max(a.Owner->GetInteger(0x0028, 0x0008), 1) : 1;
        const bool table = FrameIndex >= 0 || static_cast<int>(frames.size()) == numberOfFrames;
        WriteWord(0xFFFE);
        WriteWord(0xE000);
        // The table item is written even when it has no entries, with length 0, because
        // encapsulated pixel data must begin with it.
        WriteDWord(table ? static_cast<std::uint32_t>(4 * frames.size()) : 0);
        const std::int64_t tableAt = GetPosition();
        // Zeros hold the space, as the offsets depend on frame sizes known only after encoding.
        if (table)
            for (std::size_t i = 0; i < frames.size(); ++i) WriteDWord(0);
        // Offsets count from the first byte after the table, so the first is 0. After a frame of
        // 101 bytes the next offset is 8 + 102 = 110.
        const std::int64_t base = GetPosition();
        std::vector<std::uint32_t> offsets;
        for (TDicomImageData* f : frames) {
            offsets.push_back(static_cast<std::uint32_t>(GetPosition() - base));
            WriteWord(0xFFFE);
            WriteWord(0xE000);
            const std::int64_t lengthAt = GetPosition();
            WriteDWord(0);
            // The frame is written while the arguments are evaluated, so it is already in the
            // stream when the padding and the length follow.
            PadAndPatchLength(lengthAt, WriteFrameBytes(a, *f));
        }
        if (table) {
            const std::int64_t end = GetPosition();
            Seek(tableAt);
            for (std::uint32_t o : offsets) WriteDWord(o);
            Seek(end);
        }
    }
    WriteWord(0xFFFE);
    WriteWord(0xE0DD);
    WriteDWord(0);
}

void TDicomStream::WriteList(TDicomAttributes& list, bool topLevel) {
    // Group lengths are closed whenever the group number changes, so elements of one group must
    // stand together.
    list.Sort();
    // an item without its own Pixel Representation takes that of the list holding it
    struct TSignedScope {
        bool& Signed;
        bool Saved;
        // Restoring in a destructor brings the outer list's setting back even when a write throws.
        ~TSignedScope() { Signed = Saved; }
    } signedScope{SignedPixels, SignedPixels};
    if (const TDicomAttribute* pr = list.Find(0x0028, 0x0103); pr && pr->GetCount() > 0)
        SignedPixels = pr->GetAsInteger(0) != 0;
    std::int64_t groupValueAt = -1;  // where the current group's length value lies
    std::int64_t groupStart = 0;     // first byte after the group-length element
    std::uint32_t groupAnnounced = 0;
    std::uint16_t group = 0;
    // Corrects the group length in the output when the bytes since groupStart differ from the
    // stored value; the attribute in the list keeps its old value. It does nothing for a group
    // that has no group-length element.
    auto closeGroup = [&]() {
        if (groupValueAt < 0) return;
        const std::int64_t end = GetPosition();
        const std::uint32_t size = static_cast<std::uint32_t>(end - groupStart);
        if (size != groupAnnounced) {
            Seek(groupValueAt);
            WriteDWord(size);
            Seek(end);
        }
        groupValueAt = -1;
    };
    for (int i = 0; i < list.GetCount(); ++i) {
        TDicomAttribute* a = list.GetItem(i);
        if (a->Group != group) {
            // Must run before the next group's first header is written, while the position is
            // still the end of the old group.
            closeGroup();
            group = a->Group;
        }
        // a save of one frame says so in the output only
        std::unique_ptr<TDicomAttribute> single;
        // The replacement lives for this pass of the loop only, and the caller's list keeps its
        // real number of frames.
        if (topLevel && FrameIndex >= 0 && a->Tag() == 0x00280008) {
            single = std::make_unique<TDicomAttribute>(&list, 0x0028, 0x0008);
            single->AddTextValues("1");
            a = single.get();
        }
        const std::int64_t before = GetPosition();
        const std::int64_t announced = WriteHeader(*a);
        const std::int64_t afterHeader = GetPosition();
        WriteValue(*a);
        const std::int64_t written = GetPosition() - afterHeader;
        // Undefined lengths (-1) need no correction, as their delimiters mark the end.
        if (announced > 0 && written != announced) {
            const std::int64_t end = GetPosition();
            Seek(before);
            RewriteHeader(*a, written);
            // A header that grew from 8 to 12 bytes, as when a value passes 0xFFFF only after
            // encoding, would have overwritten the start of the value, so the write is given up.
            if (GetPosition() != afterHeader) throw EDicomWriteError("value too long for its header: (" +
                                                                     IntToHex(a->Group, 4) + "," + IntToHex(a->Element, 4) + ")");
            Seek(end);
        }
        // The value position is kept for closeGroup, and counting starts after this element, just
        // as GetGroupLength leaves it out.
        if (a->Element == 0x0000 && a->GetCount() > 0) {
            groupValueAt = afterHeader;
            groupStart = GetPosition();
            groupAnnounced = static_cast<std::uint32_t>(a->GetAsInteger(0));
        }
    }
    closeGroup();
}

// Writes the whole list at the stream's current position, sorting it and its nested items on the
// way. With rebind set, frames may afterwards read from this stream, so it must then outlive them.
void WriteToStream(TDicomAttributes& list, TStream& stream, std::int32_t transferSyntax, int quality, bool rebind,
                   int frameIndex) {
    TDicomStream s(stream, transferSyntax);
    s.DeferFrames = rebind;
    s.Quality = quality;
    s.FrameIndex = frameIndex;
    s.WriteList(list, true);
}

} // namespace vistrel
