#pragma once
// TDicomStream: the byte-order-aware reader and writer of element layouts over
// any platform stream (the stream is not owned). The element, sequence and
// data-set read loops and the writer live here; attribute lists call them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <string_view>

#include "dicom/dictionary/DCM_Dict.h"
#include "dicom/dictionary/DCM_UID.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Streams.h"

namespace vistrel {

class TDicomAttribute;
class TDicomAttributes;
class TDicomImageData;

// The reading stopped before the end of the stream (a value or header the
// stream cannot hold any more, bytes that are not what the structure needs
// there): the data before it is kept.
VISTREL_EXCEPTION(EDicomReadError, Exception);
VISTREL_EXCEPTION(EDicomTruncated, EDicomReadError);
VISTREL_EXCEPTION(EDicomWriteError, Exception);

// Turns one frame of a pixel-data element into its bytes under another
// transfer syntax and quality; set by the pixel encoder at start. Frames
// whose bytes can go out as stored (or byte-swapped) never reach it.
using TDicomFrameEncoder = std::function<std::vector<std::uint8_t>(
    TDicomAttribute& pixelData, TDicomImageData& frame, std::int32_t transferSyntax, int quality)>;
TDicomFrameEncoder& DicomFrameEncoder();

// What one save of a data set does to its pixel data, kept while the save writes
// (TPixelWritePlan of the pixel encoder).
class TPixelWriteScope {
public:
    virtual ~TPixelWriteScope() = default;
};
// Readies the pixel data of a data-set list for one save under a transfer syntax and
// quality (frameIndex -1: all frames); set by the pixel encoder at start. Unset,
// nothing is readied.
using TPixelWritePreparer = std::function<std::unique_ptr<TPixelWriteScope>(
    TDicomAttributes& data, std::int32_t transferSyntax, int quality, int frameIndex)>;
TPixelWritePreparer& PixelWritePreparer();

inline constexpr std::uint32_t DicomUndefinedLength = 0xFFFFFFFFu;

// Copies count bits, bit 0 of a byte first (the order of 1-bit pixel data).
void CopyBits(const std::uint8_t* from, std::int64_t fromBit, std::uint8_t* to, std::int64_t toBit,
              std::int64_t count);

// The bits of one native frame as the list's Samples per Pixel, Rows, Columns and Bits
// Allocated describe it (1-bit samples follow each other bit by bit, wider ones take
// whole bytes); 0 where one of them is not a US above 0.
std::int64_t NativeFrameBits(TDicomAttributes& list);

// Sequences nested deeper than this are refused (default 256 levels).
int DicomMaxNestingDepth();
void SetDicomMaxNestingDepth(int levels);

class TDicomStream {
public:
    explicit TDicomStream(TStream& stream, std::int32_t transferSyntax = tsIL);
    virtual ~TDicomStream() = default;
    TDicomStream(const TDicomStream&) = delete;
    TDicomStream& operator=(const TDicomStream&) = delete;

    TStream& Stream;
    std::int32_t TransferSyntax = tsIL;
    bool DeferFrames = false;
    int Quality = 100;
    bool UndefinedLength = false;
    int FrameIndex = -1;
    bool Threaded = false;
    int MaxNesting = DicomMaxNestingDepth();
    // A "US or SS" value was read without a VR telling which.
    bool ReadUsOrSs = false;

    bool IsExplicit() const { return TransferSyntax != tsIL; }
    bool IsBigEndian() const { return TransferSyntax == tsEB; }

    // Raw access. Read returns the bytes it could read.
    std::int64_t Read(void* buffer, std::int64_t count);
    void Skip(std::int64_t count);
    virtual void Seek(std::int64_t position);
    // The position is kept here: asking a file stream costs a system call.
    std::int64_t GetPosition() const { return Position; }
    // The size when the stream was wrapped (reading never changes it).
    std::int64_t GetSize() const { return Size; }
    std::int64_t Remaining() const { return Size - Position; }
    bool AtEnd() const { return Position >= Size; }

    // In the stream's byte order; raise EDicomTruncated at the end of the stream.
    std::uint16_t ReadWord();
    std::uint32_t ReadDWord();
    // Len bytes when Len > 16, else Len rounded up to even (at least 2).
    std::string ReadString(std::uint32_t len);
    // Exactly count bytes into buffer, or EDicomTruncated with nothing consumed.
    void ReadExact(void* buffer, std::int64_t count);

    std::int64_t Write(const void* buffer, std::int64_t count);
    int WriteWord(std::uint16_t value);
    int WriteDWord(std::uint32_t value);
    void WriteString(std::string_view text);
    void WriteByte(std::uint8_t value);

    // Reading (the algorithms of the element, sequence and data-set loops).
    bool ReadHeader(TDicomAttribute& attribute, std::uint32_t& length);
    bool ReadValue(TDicomAttribute& attribute, std::uint32_t length);
    void ReadValues(TDicomAttribute& attribute, std::uint32_t length);
    void ReadFixedValue(TDicomAttribute& attribute);
    void ReadTextValues(TDicomAttribute& attribute, std::uint32_t length);
    void ReadPixelItem(TDicomAttribute& attribute, std::uint32_t length);
    void ReadPixelItemNotify(TDicomAttribute& attribute, std::uint32_t length);
    void ReadSequence(TDicomAttribute& attribute, std::uint32_t length);
    // The value of length bytes ahead opens with an item tag; the position stays.
    bool StartsWithItem(std::uint32_t length);
    void ReadItem(TDicomAttribute& attribute);
    void ReadSQofOB_OW(TDicomAttribute& attribute);
    void ReadFrameItems(TDicomAttribute& attribute);
    // The items of encapsulated data up to the sequence delimiter, each read by readItem.
    void ReadEncapsulatedItems(TDicomAttribute& attribute,
                               void (TDicomStream::*readItem)(TDicomAttribute&, std::uint32_t));

    // Writing.
    int GetHeaderLength(const TDicomAttribute& attribute) const;
    std::uint32_t GetValueLength(const TDicomAttribute& attribute) const;
    std::int64_t WriteHeader(TDicomAttribute& attribute);
    void RewriteHeader(TDicomAttribute& attribute, std::int64_t length);
    void WriteValue(TDicomAttribute& attribute);
    void WriteValues(TDicomAttribute& attribute);
    void WriteTextValues(TDicomAttribute& attribute);
    void WriteSequence(TDicomAttribute& attribute);
    void WriteEncapsulated(TDicomAttribute& attribute);
    // Every element of the list in tag order; group lengths met on the way are
    // corrected, and at the top level one-frame saves write Number of Frames 1.
    void WriteList(TDicomAttributes& list, bool topLevel);

private:
    bool ExplicitFor(std::uint16_t group) const { return IsExplicit() || group == 0x0002; }
    std::int64_t WriteBinaryValue(TDicomAttribute& attribute, int index, bool withLength);
    // Pads an odd value of `size` bytes just written to even length and writes that
    // length at lengthAt.
    void PadAndPatchLength(std::int64_t lengthAt, std::int64_t size);
    std::int64_t WriteFrameBytes(TDicomAttribute& attribute, TDicomImageData& frame);
    void WriteBitFrames(TDicomAttribute& attribute, const std::vector<TDicomImageData*>& frames,
                        std::int64_t frameBits);
    void WriteFixedValues(TDicomAttribute& attribute);
    void ReadNativeFrames(TDicomAttribute& attribute, std::uint32_t length, bool notify);
    // Frames of frameBits bits each that follow each other bit by bit (1-bit samples).
    void ReadBitFrames(TDicomAttribute& attribute, std::uint32_t length, std::int64_t frameBits, std::int64_t count);
    // An item of encapsulated pixel data that holds no frame: empty, or the
    // basic offset table (the first item, 4 bytes a frame at most).
    bool OffsetTableOrEmpty(const TDicomAttribute& attribute, std::uint32_t length) const;
    void AddFrame(TDicomAttribute& attribute, std::uint32_t length, bool defer);

    std::int64_t Size = 0;
    std::int64_t Position = 0;
    int Depth = 0;
    bool LastVRWasUN = false;
    // The list being written has Pixel Representation 1 ("US or SS" is SS).
    bool SignedPixels = false;
    bool InEncapsulated = false;
    int ItemIndex = 0;
};

// The data-set read loops of an attribute list.
void ReadData(TDicomAttributes& list, std::int64_t start, TStream& stream,
              std::int32_t transferSyntax, bool deferFrames, bool threaded);
void ReadDataPDUCommand(TDicomAttributes& list, std::int64_t start, TStream& stream,
                        std::int32_t transferSyntax);
void ReadDataPDUData(TDicomAttributes& list, std::int64_t start, TStream& stream,
                     std::int32_t transferSyntax);

// Writing of an attribute list and its lengths.
void WriteToStream(TDicomAttributes& list, TStream& stream, std::int32_t transferSyntax,
                   int quality, bool rebind, int frameIndex);
std::uint32_t GetValueLength(const TDicomAttribute& attribute, std::int32_t transferSyntax);
int GetHeaderLength(const TDicomAttribute& attribute, std::int32_t transferSyntax);
std::uint32_t GetEncodedLength(const TDicomAttributes& list, std::int32_t transferSyntax);
std::uint32_t GetGroupLength(const TDicomAttributes& list, std::uint16_t group,
                             std::int32_t transferSyntax);
void SetGroupLengths(TDicomAttributes& list, std::int32_t transferSyntax);

} // namespace vistrel
