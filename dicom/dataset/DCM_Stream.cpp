/*
 * Moves raw bytes, 16-bit and 32-bit numbers and text between memory and a wrapped stream,
 * assembling numbers byte by byte so the host's own byte order plays no part. Reads of a fixed
 * size go through ReadExact and the write helpers through Write, while Position is moved along
 * with the stream in each of them. Size stays as taken at construction, so the checks against
 * Remaining() do not count bytes written since.
 */
#include "dicom/dataset/DCM_Stream.h"

#include <atomic>

namespace vistrel {

namespace {
std::atomic<int> maxNestingDepth{256};
} // namespace

int DicomMaxNestingDepth() { return maxNestingDepth.load(); }
// A TDicomStream copies the limit into MaxNesting when it is built, so a change reaches only
// streams made later; values below 1 become 1.
void SetDicomMaxNestingDepth(int levels) { maxNestingDepth.store(levels < 1 ? 1 : levels); }

TDicomStream::TDicomStream(TStream& stream, std::int32_t transferSyntax)
    : Stream(stream), TransferSyntax(transferSyntax), Size(stream.GetSize()), Position(stream.GetPosition()) {}

std::int64_t TDicomStream::Read(void* buffer, std::int64_t count) {
    const std::int64_t got = count <= 0 ? 0 : Stream.Read(buffer, count);
    Position += got;
    return got;
}

void TDicomStream::Skip(std::int64_t count) {
    if (count <= 0) return;
    // A skip past the end leaves the position at Size before it throws, so AtEnd() holds for
    // whoever catches it.
    if (count > Remaining()) {
        Seek(Size);
        throw EDicomTruncated("unexpected end of stream");
    }
    Position = Stream.Seek(count, TSeekOrigin::soCurrent);
}

void CopyBits(const std::uint8_t* from, std::int64_t fromBit, std::uint8_t* to, std::int64_t toBit,
              std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t f = fromBit + i, t = toBit + i;
        // Bit 10, for example, is bit 2 of byte 1 (mask 4); target bits outside the range keep
        // their values.
        const std::uint8_t mask = static_cast<std::uint8_t>(1u << (t & 7));
        if ((from[f >> 3] >> (f & 7)) & 1)
            to[t >> 3] |= mask;
        else
            to[t >> 3] &= static_cast<std::uint8_t>(~mask);
    }
}

void TDicomStream::Seek(std::int64_t position) { Position = Stream.Seek(position, TSeekOrigin::soBeginning); }

void TDicomStream::ReadExact(void* buffer, std::int64_t count) {
    if (count <= 0) return;
    if (count > Remaining()) throw EDicomTruncated("unexpected end of stream");
    // The stream may still deliver less than Size promised: Position then counts what came before
    // the throw.
    const std::int64_t got = Stream.Read(buffer, count);
    Position += got;
    if (got != count) throw EDicomTruncated("unexpected end of stream");
}

std::uint16_t TDicomStream::ReadWord() {
    std::uint8_t b[2];
    ReadExact(b, 2);
    return IsBigEndian() ? static_cast<std::uint16_t>(b[0] << 8 | b[1])
                         : static_cast<std::uint16_t>(b[1] << 8 | b[0]);
}

std::uint32_t TDicomStream::ReadDWord() {
    std::uint8_t b[4];
    ReadExact(b, 4);
    if (IsBigEndian())
        return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
    return std::uint32_t(b[3]) << 24 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[1]) << 8 | b[0];
}

std::string TDicomStream::ReadString(std::uint32_t len) {
    // Lengths 0, 5 and 17 read 2, 6 and 17 bytes.
    std::uint32_t count = len > 16 ? len : (len < 2 ? 2 : (len + 1) & ~1u);
    if (count > Remaining()) throw EDicomTruncated("unexpected end of stream");
    std::string text(count, '\0');
    ReadExact(text.data(), count);
    return text;
}

std::int64_t TDicomStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    Stream.WriteBuffer(buffer, count);
    Position += count;
    return count;
}

int TDicomStream::WriteWord(std::uint16_t value) {
    std::uint8_t b[2];
    if (IsBigEndian()) { b[0] = std::uint8_t(value >> 8); b[1] = std::uint8_t(value); }
    else { b[0] = std::uint8_t(value); b[1] = std::uint8_t(value >> 8); }
    Write(b, 2);
    return 2;
}

int TDicomStream::WriteDWord(std::uint32_t value) {
    std::uint8_t b[4];
    for (int i = 0; i < 4; ++i) {
        // For i = 0 to 3 the shifts are 24, 16, 8, 0 in big endian and 0, 8, 16, 24 otherwise.
        int shift = IsBigEndian() ? 24 - 8 * i : 8 * i;
        b[i] = std::uint8_t(value >> shift);
    }
    Write(b, 4);
    return 4;
}

void TDicomStream::WriteString(std::string_view text) { Write(text.data(), static_cast<std::int64_t>(text.size())); }

void TDicomStream::WriteByte(std::uint8_t value) { Write(&value, 1); }

} // namespace vistrel
