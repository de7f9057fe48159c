/*
 * Implements a seekable stream whose contents lie as separately compressed blocks in another
 * stream, behind a header that starts with AACS. Reads map the position to a block, decode it and
 * check its size and CRC; writes recode the touched blocks and move later ones so that the blocks
 * stay contiguous. A table in memory mirrors the block headers, and one decoded block is cached.
 * Data without the signature is passed through unchanged. Thin wrappers add a read-only guard,
 * progress forwarding and a variant that owns its memory.
 */
#include "dicom/dataset/compression/EasyCompression.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <zlib.h>

#include "dicom/dataset/compression/ECLBZip2.h"
#include "dicom/dataset/compression/ECLZlib.h"
#include "dicom/dataset/compression/PpmdModel.h"
#include "platform/runtime/Events.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

constexpr uint32_t kMB = 1048576;
constexpr int64_t kCopyChunk = 1 << 20;


// Container numbers are little-endian whatever the machine: the bytes 00 00 10 00 give 0x100000,
// which is 1048576.
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct PpmdParameters {
    int Order;
    int MemoryMB;
};
PpmdParameters PpmdFor(uint8_t mode) {
    switch (mode) {
    case ECLMode::PPMNormal: return {5, 25};
    case ECLMode::PPMMax: return {13, 100};
    default: return {2, 10};
    }
}

const char* const kDecompressionError = "TECLStream.LoadBlock - decompression error.";
const char* const kCompressionError = "TECLStream.PrepareBufferForWriting - compression error in PrepareBuffer.";
const char* const kInvalidHeader = "TECLStream.LoadHeaders - invalid header.";
const char* const kInvalidBlockHeader = "TECLStream.LoadHeaders - invalid block header.";

} // namespace

// Plain bytes per block, fixed by the mode: 524288, 1048576 or 1572864. LoadHeaders refuses a
// container whose stored size differs, so changing a value here makes existing containers of that
// mode unreadable.
uint32_t ECLBlockSize(uint8_t mode) {
    switch (mode) {
    case ECLMode::ZLibFastest:
    case ECLMode::PPMFastest:
    case ECLMode::BZipFastest: return kMB / 2;
    case ECLMode::PPMMax:
    case ECLMode::ZLibMax:
    case ECLMode::BZipMax: return kMB + kMB / 2;
    default: return kMB;
    }
}

// Passing an earlier result as crc continues the sum over the next bytes; the block code starts
// from 0. That start and the missing final inversion make the values differ from an ordinary
// CRC-32, so the two must not be mixed.
uint32_t ECLCrc32(uint32_t crc, const void* data, size_t size) {
    // zlib's CRC-32 is the same register, inverted before and after (and 0 for no data)
    if (size == 0) return crc;
    return ~static_cast<uint32_t>(crc32_z(~crc, static_cast<const Bytef*>(data), size));
}

// ---------------------------------------------------------------- TECLHeadersArray

size_t TECLHeadersArray::Checked(int index) const {
    if (index < 0 || index >= count_) throw EListError("TECLHeadersArray - index out of bounds.");
    return static_cast<size_t>(index);
}

void TECLHeadersArray::SetCapacity(int capacity) {
    headers_.resize(static_cast<size_t>(capacity));
    positions_.resize(static_cast<size_t>(capacity));
}

// Grows by growDelta_ entries and doubles that step up to 10000, so that loading many blocks
// causes few reallocations.
void TECLHeadersArray::Add(const TECLBlockHeader& header, int64_t position) {
    if (count_ == Capacity()) {
        SetCapacity(Capacity() + growDelta_);
        growDelta_ = std::min(growDelta_ * 2, 10000);
    }
    headers_[static_cast<size_t>(count_)] = header;
    positions_[static_cast<size_t>(count_)] = position;
    ++count_;
}

void TECLHeadersArray::Set(int index, const TECLBlockHeader& header, int64_t position) {
    size_t i = Checked(index);
    headers_[i] = header;
    positions_[i] = position;
}

// Storage shrinks only when the slack exceeds shrinkDelta_, which then doubles up to 10000, so
// repeated small cuts do not reallocate each time.
void TECLHeadersArray::SetCount(int count) {
    if (count < 0) count = 0;
    if (count > Capacity()) {
        SetCapacity(count);
    } else if (Capacity() - count > shrinkDelta_) {
        SetCapacity(count);
        shrinkDelta_ = std::min(shrinkDelta_ * 2, 10000);
    }
    // Slots past the old count may still hold headers of dropped blocks, so they are cleared
    // before they become visible.
    for (int i = count_; i < count; ++i) {
        headers_[static_cast<size_t>(i)] = TECLBlockHeader();
        positions_[static_cast<size_t>(i)] = 0;
    }
    count_ = count;
}

// Binary search for the last block that starts at or before plainPosition. It relies on each block
// but the last holding exactly blockSize bytes. A position past the end gives the last block; a
// negative one or an empty table gives -1. With four blocks of 1048576 and position 2500000, mid 2
// starts at 2097152 and becomes lo, mid 3 starts at 3145728 and is rejected, so the result is 2.
int TECLHeadersArray::Find(int64_t plainPosition, uint32_t blockSize) const {
    if (count_ == 0 || plainPosition < 0) return -1;
    int lo = 0, hi = count_ - 1;
    while (lo < hi) {
        // Rounded up: with lo and hi adjacent, a mid rounded down would equal lo, and lo = mid
        // would loop forever.
        int mid = lo + (hi - lo + 1) / 2;
        if (static_cast<int64_t>(mid) * blockSize <= plainPosition)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// ---------------------------------------------------------------- TECLBaseStream

int64_t TECLBaseStream::Read(void* buffer, int64_t count) {
    return dataStream_ ? dataStream_->Read(buffer, count) : 0;
}

int64_t TECLBaseStream::Write(const void* buffer, int64_t count) {
    if (!dataStream_) return 0;
    // TECLStream polls this flag on its inner wrapper to learn that the data under its header
    // table has changed.
    Modified = true;
    return dataStream_->Write(buffer, count);
}

int64_t TECLBaseStream::Seek(int64_t offset, TSeekOrigin origin) {
    return dataStream_ ? dataStream_->Seek(offset, origin) : 0;
}

int64_t TECLBaseStream::GetSize() { return dataStream_ ? dataStream_->GetSize() : 0; }

void TECLBaseStream::SetSize(int64_t newSize) {
    if (!dataStream_) return;
    Modified = true;
    dataStream_->SetSize(newSize);
}

void TECLBaseStream::DoProgress(double percent) {
    if (!SuppressProgress) Fire(OnProgress, this, percent);
}

// A count of 0 or less copies the whole stream from its start; a positive one copies from the
// current position.
void TECLBaseStream::SaveToStream(TStream& stream, int64_t count) {
    if (count <= 0) {
        Seek(0, TSeekOrigin::soBeginning);
        count = GetSize();
    }
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min(count, kCopyChunk)));
    DoProgress(0);
    for (int64_t done = 0; done < count;) {
        int64_t n = std::min<int64_t>(count - done, static_cast<int64_t>(chunk.size()));
        ReadBuffer(chunk.data(), n);
        stream.WriteBuffer(chunk.data(), n);
        done += n;
        DoProgress(100.0 * static_cast<double>(done) / static_cast<double>(count));
    }
    if (count == 0) DoProgress(100);
}

void TECLBaseStream::LoadFromStream(TStream& stream) {
    SetSize(0);
    Seek(0, TSeekOrigin::soBeginning);
    stream.SetPosition(0);
    int64_t count = stream.GetSize();
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min(count, kCopyChunk)));
    DoProgress(0);
    for (int64_t done = 0; done < count;) {
        int64_t n = std::min<int64_t>(count - done, static_cast<int64_t>(chunk.size()));
        stream.ReadBuffer(chunk.data(), n);
        WriteBuffer(chunk.data(), n);
        done += n;
        DoProgress(100.0 * static_cast<double>(done) / static_cast<double>(count));
    }
    if (count == 0) DoProgress(100);
    Seek(0, TSeekOrigin::soBeginning);
}

void TECLBaseStream::SaveToFile(const std::string& fileName) {
    TFileStream file(fileName, TFileMode::fmCreate);
    SaveToStream(file, 0);
}

void TECLBaseStream::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, TFileMode::fmOpenRead);
    LoadFromStream(file);
}

// ---------------------------------------------------------------- TECLStream

TECLStream::TECLStream(TStream* dataStream, int32_t extraHeaderSize, uint8_t mode, const std::string& password,
                       bool createNew)
    : TECLBaseCompressedStream(dataStream), data_(dataStream) {
    if (!dataStream) throw EECLError("TECLStream.Create - data stream = nil.");
    if (extraHeaderSize < 0) extraHeaderSize = 0;
    password_ = password;
    wrapper_ = std::make_unique<TECLBaseStream>(dataStream);
    if (createNew) {
        // In Stored mode nothing more is written: the data stays empty, LoadHeaders finds no
        // signature and the stream works as plain data.
        data_->SetSize(0);
        if (mode != ECLMode::Stored) {
            mode_ = mode;
            blockSize_ = ECLBlockSize(mode);
            extraHeaderSize_ = extraHeaderSize;
            std::vector<uint8_t> head(static_cast<size_t>(FirstBlockPosition()), 0);
            data_->SetPosition(0);
            if (data_->Write(head.data(), static_cast<int64_t>(head.size())) != static_cast<int64_t>(head.size()))
                throw EECLError(
                    "TECLStream.Create - error writing to data stream. May be data stream in read only mode.");
            plain_ = false;
            WriteHeader();
        }
    }
    LoadHeaders();
}

TECLStream::~TECLStream() = default;

TPpmdModel& TECLStream::Ppmd() {
    if (!ppmd_) ppmd_ = std::make_unique<TPpmdModel>();
    return *ppmd_;
}

// Writes made through wrapper_ bypass the header table and the cached block, so both are rebuilt
// before the next operation. This class itself writes through data_, which does not set the flag.
void TECLStream::CheckModified() {
    if (wrapper_->Modified) {
        wrapper_->Modified = false;
        LoadHeaders();
    }
}

// Rebuilds the mode, header table and plain size from data_ and drops the cached block. Data too
// short for a header or without the signature becomes plain. In a container each block is checked
// before it enters the table, and its NextPosition must equal its own end. position_ is kept.
void TECLStream::LoadHeaders() {
    headers_.Clear();
    currentBlock_ = -1;
    block_.clear();
    plainSize_ = 0;
    encrypted_ = false;
    int64_t size = data_->GetSize();
    uint8_t head[ECLHeaderSize];
    bool isContainer = false;
    if (size >= ECLHeaderSize) {
        data_->SetPosition(0);
        isContainer = data_->Read(head, ECLHeaderSize) == ECLHeaderSize && std::memcmp(head, "AACS", 4) == 0;
    }
    if (!isContainer) {
        plain_ = true;
        mode_ = ECLMode::Stored;
        blockSize_ = ECLBlockSize(mode_);
        extraHeaderSize_ = 0;
        plainSize_ = size;
        return;
    }
    plain_ = false;
    encrypted_ = head[22] != 0;
    if (encrypted_) {
        if (password_.empty()) throw EECLError("TECLStream.LoadHeaders - no password specified.");
        throw EECLError("TECLStream.LoadHeaders - enciphered data is not supported.");
    }
    mode_ = head[20];
    blockSize_ = ECLBlockSize(mode_);
    uint32_t extra = Get32(head + 23);
    if (Get32(head + 4) != blockSize_ || extra > static_cast<uint64_t>(size - ECLHeaderSize))
        throw EECLError(kInvalidHeader);
    extraHeaderSize_ = static_cast<int32_t>(extra);
    uint32_t declared = Get32(head + 12);
    int64_t pos = FirstBlockPosition();
    for (uint32_t i = 0; i < declared; ++i) {
        // Too few bytes for a block header are left although more blocks are declared; the
        // leftover is cut off and the block count in the file header corrected.
        if (size - pos < ECLBlockHeaderSize) {
            // A cut tail: keep the blocks read so far.
            data_->SetSize(pos);
            WriteHeader();
            break;
        }
        uint8_t raw[ECLBlockHeaderSize];
        data_->SetPosition(pos);
        data_->ReadBuffer(raw, ECLBlockHeaderSize);
        TECLBlockHeader h{Get32(raw), Get32(raw + 4), Get32(raw + 8), Get32(raw + 12)};
        int64_t left = size - pos - ECLBlockHeaderSize;
        // Only the last block may be short, because positions are turned into block numbers by way
        // of blockSize_.
        bool previousShort = headers_.Count() > 0 && headers_.Header(headers_.Count() - 1).PlainSize != blockSize_;
        if (h.CompressedSize > left || h.PlainSize == 0 || h.PlainSize > blockSize_ || previousShort ||
            h.NextPosition != pos + ECLBlockHeaderSize + h.CompressedSize)
            throw EECLError(kInvalidBlockHeader);
        headers_.Add(h, pos);
        plainSize_ += h.PlainSize;
        pos = h.NextPosition;
    }
}

// Rewrites only the fixed header from the current fields; the extra header area behind it stays as
// it is. headers_ must already be final, since its count is stored here.
void TECLStream::WriteHeader() {
    uint8_t head[ECLHeaderSize] = {};
    std::memcpy(head, "AACS", 4);
    Put32(head + 4, blockSize_);
    Put32(head + 8, 0);
    Put32(head + 12, static_cast<uint32_t>(headers_.Count()));
    float version = ECLVersion;
    std::memcpy(head + 16, &version, 4);
    head[20] = mode_;
    head[22] = 0;
    Put32(head + 23, static_cast<uint32_t>(extraHeaderSize_));
    data_->SetPosition(0);
    data_->WriteBuffer(head, ECLHeaderSize);
}

// The end of the last block or, without blocks, the place for the first. It comes from the table,
// not from the stream's size.
int64_t TECLStream::DataEnd() const {
    int n = headers_.Count();
    return n ? headers_.Header(n - 1).NextPosition : FirstBlockPosition();
}

void TECLStream::Decompress(const uint8_t* data, const TECLBlockHeader& header, std::vector<uint8_t>& plain) {
    plain.resize(header.PlainSize);
    DecompressInto(data, header, plain.data());
}

// Decodes one block into plain, which must hold header.PlainSize bytes, then checks length and
// CRC. Codec exceptions become EECLError, so callers see one type; after a failure plain may hold
// partial data.
void TECLStream::DecompressInto(const uint8_t* data, const TECLBlockHeader& header, uint8_t* plain) {
    // the codecs write every byte they report, and a short block is an error: no fill first
    const size_t size = header.PlainSize;
    size_t produced = 0;
    try {
        switch (mode_) {
        case ECLMode::Stored:
            produced = header.CompressedSize;
            // Copied only when the lengths agree, so a wrong header cannot overrun plain; a
            // mismatch is raised after the switch.
            if (produced == size) std::memcpy(plain, data, produced);
            break;
        case ECLMode::ZLibFastest:
        case ECLMode::ZLibNormal:
        case ECLMode::ZLibMax: produced = ZLibDecompressBlock(data, header.CompressedSize, plain, size); break;
        case ECLMode::BZipFastest:
        case ECLMode::BZipNormal:
        case ECLMode::BZipMax: produced = BZip2DecompressBlock(data, header.CompressedSize, plain, size); break;
        case ECLMode::PPMNormal:
        case ECLMode::PPMMax:
        case ECLMode::PPMFastest:
            std::fill(plain, plain + size, uint8_t(0));
            if (!Ppmd().DecompressBlock(data, header.CompressedSize, plain, size)) throw EECLError(kDecompressionError);
            produced = size;
            break;
        default: throw EECLError(kDecompressionError);
        }
    } catch (const EECLError&) {
        throw;
    } catch (const Exception&) {
        throw EECLError(kDecompressionError);
    }
    if (produced != size) throw EECLError("TECLStream.LoadBlock - decompression error, invalid size.");
    if (ECLCrc32(0, plain, size) != header.Crc) throw EECLError("TECLStream.LoadBlock - decompression crc error.");
}

// Returns the compressed bytes of a block without its header. The pointer leads into the memory
// stream or into packed_, so it holds only until the data changes or another block is fetched.
const uint8_t* TECLStream::PackedBlock(int index) {
    const TECLBlockHeader& h = headers_.Header(index);
    const int64_t at = headers_.Position(index) + ECLBlockHeaderSize;
    // a memory stream's bytes are read where they lie
    if (auto* memory = dynamic_cast<TMemoryStream*>(data_);
        memory && at >= 0 && at + int64_t(h.CompressedSize) <= memory->Size())
        return memory->Memory() + at;
    // kept from block to block: a fresh buffer of a block's size would fault in again
    packed_.resize(h.CompressedSize);
    data_->SetPosition(at);
    data_->ReadBuffer(packed_.data(), static_cast<int64_t>(packed_.size()));
    return packed_.data();
}

void TECLStream::LoadBlock(int index) {
    if (index == currentBlock_) return;
    // Cleared before decoding: if that raises, block_ may hold partial data that must not pass for
    // a cached block.
    currentBlock_ = -1;
    Decompress(PackedBlock(index), headers_.Header(index), block_);
    currentBlock_ = index;
}

// Codes one block with the level that belongs to mode_. A codec exception, an unknown mode and a
// PPM block that fails to code all end in the same EECLError.
std::vector<uint8_t> TECLStream::Compress(const std::vector<uint8_t>& plain) {
    try {
        switch (mode_) {
        case ECLMode::Stored: return plain;
        case ECLMode::ZLibFastest: return ZLibCompressBlock(plain.data(), plain.size(), 1);
        case ECLMode::ZLibNormal: return ZLibCompressBlock(plain.data(), plain.size(), 5);
        case ECLMode::ZLibMax: return ZLibCompressBlock(plain.data(), plain.size(), 9);
        case ECLMode::BZipFastest: return BZip2CompressBlock(plain.data(), plain.size(), 2);
        case ECLMode::BZipNormal: return BZip2CompressBlock(plain.data(), plain.size(), 6);
        case ECLMode::BZipMax: return BZip2CompressBlock(plain.data(), plain.size(), 9);
        case ECLMode::PPMNormal:
        case ECLMode::PPMMax:
        case ECLMode::PPMFastest: {
            PpmdParameters p = PpmdFor(mode_);
            // Room for data that does not shrink: a block of 1048576 bytes may take 1048576 +
            // 52428 + 50 = 1101054.
            size_t limit = plain.size() + plain.size() / 20 + 50;
            std::vector<uint8_t> out;
            out.reserve(limit);
            if (Ppmd().CompressBlock(plain.data(), plain.size(), p.Order, p.MemoryMB, out, limit)) return out;
            break;
        }
        default: break;
        }
    } catch (const Exception&) {
    }
    throw EECLError(kCompressionError);
}

void TECLStream::WriteBlock(int64_t position, const TECLBlockHeader& header, const uint8_t* data) {
    uint8_t raw[ECLBlockHeaderSize];
    Put32(raw, header.CompressedSize);
    Put32(raw + 4, header.PlainSize);
    Put32(raw + 8, header.Crc);
    Put32(raw + 12, header.NextPosition);
    data_->SetPosition(position);
    data_->WriteBuffer(raw, ECLBlockHeaderSize);
    data_->WriteBuffer(data, header.CompressedSize);
}

// Writes count bytes at plain position pos by recoding each block from the first affected one to
// the last. A gap between the old end and pos becomes zeros; with src null nothing is copied,
// which SetSize uses to extend. With blocks of 1048576, 1500000 plain bytes and 10 bytes written
// at 3000000, first is 1 and last is 2: block 1 is padded to full size and block 2 holds 902858
// bytes, the new ones from offset 902848.
void TECLStream::WriteRange(int64_t pos, const uint8_t* src, int64_t count) {
    const int64_t bs = blockSize_;
    // Block positions are 32-bit: no container reaches past 4 GB of blocks.
    if (pos > std::numeric_limits<int64_t>::max() - count ||
        (pos + count - 1) / bs >= std::numeric_limits<int32_t>::max())
        throw EECLError(kCompressionError);
    const int64_t end = pos + count;
    const int64_t newPlain = std::max(plainSize_, end);
    // Starts at the old end when pos lies behind it: the last old block may be short and has to be
    // filled up before others follow.
    const int first = static_cast<int>(std::min(pos, plainSize_) / bs);
    const int last = static_cast<int>((end - 1) / bs);
    const int oldCount = headers_.Count();

    // The old bytes from the first touched block on: later blocks may have to move.
    std::vector<uint8_t> old;
    int64_t oldStart = first < oldCount ? headers_.Position(first) : DataEnd();
    if (first < oldCount) {
        old.resize(static_cast<size_t>(DataEnd() - oldStart));
        data_->SetPosition(oldStart);
        data_->ReadBuffer(old.data(), static_cast<int64_t>(old.size()));
    }

    DoProgress(0);
    int64_t writePos = oldStart;
    std::vector<uint8_t> plain;
    for (int i = first; i <= last; ++i) {
        if (i < oldCount) {
            if (i == currentBlock_) {
                plain = block_;
            } else {
                const TECLBlockHeader& h = headers_.Header(i);
                // Taken from the copy, because a recoded block that grew may already have
                // overwritten this one in the stream. Position(i) is still the old place here, as
                // the table entry is replaced only after the block is written.
                Decompress(old.data() + (headers_.Position(i) - oldStart) + ECLBlockHeaderSize, h, plain);
            }
        } else {
            plain.clear();
        }
        const int64_t blockStart = static_cast<int64_t>(i) * bs;
        // Old bytes stay and added ones are 0. Only the last block of the stream can end up short;
        // newPlain is never below plainSize_, so no old byte is cut.
        plain.resize(static_cast<size_t>(std::min(bs, newPlain - blockStart)), 0);
        if (src) {
            int64_t from = std::max(pos, blockStart), to = std::min(end, blockStart + bs);
            if (from < to)
                std::memcpy(plain.data() + (from - blockStart), src + (from - pos), static_cast<size_t>(to - from));
        }
        std::vector<uint8_t> packed = Compress(plain);
        int64_t next = writePos + ECLBlockHeaderSize + static_cast<int64_t>(packed.size());
        if (next > std::numeric_limits<uint32_t>::max()) throw EECLError(kCompressionError);
        TECLBlockHeader h{static_cast<uint32_t>(packed.size()), static_cast<uint32_t>(plain.size()),
                          ECLCrc32(0, plain.data(), plain.size()), static_cast<uint32_t>(next)};
        WriteBlock(writePos, h, packed.data());
        if (i < headers_.Count())
            headers_.Set(i, h, writePos);
        else
            headers_.Add(h, writePos);
        block_.swap(plain);
        currentBlock_ = i;
        writePos = next;
        DoProgress(100.0 * (i - first + 1) / (last - first + 1));
    }

    // Blocks after the written ones follow without a gap.
    if (last + 1 < oldCount) {
        int64_t tailStart = headers_.Position(last + 1);
        if (tailStart != writePos) {
            for (int j = last + 1; j < oldCount; ++j) {
                TECLBlockHeader h = headers_.Header(j);
                const uint8_t* bytes = old.data() + (headers_.Position(j) - oldStart) + ECLBlockHeaderSize;
                int64_t next = writePos + ECLBlockHeaderSize + h.CompressedSize;
                if (next > std::numeric_limits<uint32_t>::max()) throw EECLError(kCompressionError);
                // The payload moves unchanged, so its sizes and CRC stay valid; only the link to
                // the next block is new.
                h.NextPosition = static_cast<uint32_t>(next);
                WriteBlock(writePos, h, bytes);
                headers_.Set(j, h, writePos);
                writePos = next;
            }
        }
    }
    plainSize_ = newPlain;
    int64_t dataEnd = DataEnd();
    // If the blocks now take less space, stale bytes remain behind the last one and are cut off.
    if (data_->GetSize() != dataEnd) data_->SetSize(dataEnd);
    WriteHeader();
    DoProgress(100);
}

// Copies across block boundaries and stops at plainSize_. With blocks of 1048576 and 3000000 plain
// bytes, reading 1500000 at 500000 takes 548576 from block 0 and 951424 from block 1. position_
// advances block by block, so after an exception it stands behind the last bytes delivered.
int64_t TECLStream::Read(void* buffer, int64_t count) {
    CheckModified();
    if (count <= 0) return 0;
    if (plain_) {
        data_->SetPosition(position_);
        int64_t n = data_->Read(buffer, count);
        position_ += n;
        return n;
    }
    if (position_ >= plainSize_) return 0;
    int64_t n = std::min(count, plainSize_ - position_);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    for (int64_t done = 0; done < n;) {
        int i = headers_.Find(position_, blockSize_);
        int64_t offset = position_ - static_cast<int64_t>(i) * blockSize_;
        const TECLBlockHeader& h = headers_.Header(i);
        // A cached block is excluded, as copying it is cheaper than decoding it again. This path
        // leaves block_ and currentBlock_ alone.
        if (offset == 0 && i != currentBlock_ && h.PlainSize > 0 && n - done >= int64_t(h.PlainSize)) {
            // a whole block asked for goes straight into the caller's buffer
            DecompressInto(PackedBlock(i), h, out + done);
            done += h.PlainSize;
            position_ += h.PlainSize;
            continue;
        }
        LoadBlock(i);
        int64_t k = std::min<int64_t>(n - done, static_cast<int64_t>(block_.size()) - offset);
        if (k <= 0) throw EECLError(kDecompressionError);
        std::memcpy(out + done, block_.data() + offset, static_cast<size_t>(k));
        done += k;
        position_ += k;
    }
    return n;
}

int64_t TECLStream::Write(const void* buffer, int64_t count) {
    CheckModified();
    if (count <= 0) return 0;
    if (plain_) {
        // A gap after the end reads as zeros, as in the block modes.
        if (position_ > data_->GetSize()) data_->SetSize(position_);
        data_->SetPosition(position_);
        int64_t n = data_->Write(buffer, count);
        position_ += n;
        return n;
    }
    WriteRange(position_, static_cast<const uint8_t*>(buffer), count);
    position_ += count;
    return count;
}

// The position may lie past the end: in block mode a read there gives 0 bytes and a write fills
// the gap with zeros. Positions before the start become 0.
int64_t TECLStream::Seek(int64_t offset, TSeekOrigin origin) {
    CheckModified();
    switch (origin) {
    case TSeekOrigin::soBeginning: position_ = offset; break;
    case TSeekOrigin::soCurrent: position_ += offset; break;
    case TSeekOrigin::soEnd: position_ = GetSize() + offset; break;
    }
    if (position_ < 0) position_ = 0;
    return position_;
}

int64_t TECLStream::GetSize() {
    CheckModified();
    return plain_ ? data_->GetSize() : plainSize_;
}

// Growing appends zeros through WriteRange; shrinking drops whole blocks and recodes the new last
// one if the cut falls inside it. A position beyond the new end is pulled back to it.
void TECLStream::SetSize(int64_t newSize) {
    CheckModified();
    if (newSize < 0) throw EStreamError("Invalid stream size");
    if (plain_) {
        data_->SetSize(newSize);
    } else if (newSize > plainSize_) {
        WriteRange(plainSize_, nullptr, newSize - plainSize_);
        if (plainSize_ != newSize)
            throw EECLError("TECLStream.SetSize - error extending file. NewSize = " + IntToStr(newSize) +
                            ", extSize = " + IntToStr(plainSize_));
    } else if (newSize < plainSize_) {
        // Blocks needed, rounded up: with blocks of 1048576, newSize 1048576 gives 1 and 1048577
        // gives 2, the second holding one byte.
        int keep = newSize == 0 ? 0 : static_cast<int>((newSize - 1) / blockSize_) + 1;
        if (keep > 0) {
            int last = keep - 1;
            size_t length = static_cast<size_t>(newSize - static_cast<int64_t>(last) * blockSize_);
            if (headers_.Header(last).PlainSize != length) {
                LoadBlock(last);
                // block_ matches no stored block until the recoded one is written, so the cache
                // stays invalid if Compress raises.
                currentBlock_ = -1;
                block_.resize(length);
                std::vector<uint8_t> packed = Compress(block_);
                int64_t pos = headers_.Position(last);
                TECLBlockHeader h{static_cast<uint32_t>(packed.size()), static_cast<uint32_t>(length),
                                  ECLCrc32(0, block_.data(), block_.size()),
                                  static_cast<uint32_t>(pos + ECLBlockHeaderSize + packed.size())};
                WriteBlock(pos, h, packed.data());
                headers_.Set(last, h, pos);
                currentBlock_ = last;
            }
        }
        if (currentBlock_ >= keep) currentBlock_ = -1;
        headers_.SetCount(keep);
        plainSize_ = newSize;
        data_->SetSize(DataEnd());
        WriteHeader();
    }
    if (position_ > newSize) position_ = newSize;
}

int64_t TECLStream::GetCompressedSize() {
    CheckModified();
    if (plain_) return data_->GetSize();
    int64_t sum = ECLHeaderSize;
    for (int i = 0; i < headers_.Count(); ++i) sum += headers_.Header(i).CompressedSize;
    return sum;
}

// Percentage saved: 1000000 plain bytes stored in 250000 give 75, and data that grew gives a
// negative value. GetCompressedSize runs first because it may reload the headers, which sets
// plain_ and plainSize_ anew.
double TECLStream::GetCompressionRate() {
    int64_t compressed = GetCompressedSize();
    if (plain_ || plainSize_ == 0) return 0;
    return (1.0 - static_cast<double>(compressed) / static_cast<double>(plainSize_)) * 100.0;
}

// ---------------------------------------------------------------- TECLAdvCompressedStream

TECLAdvCompressedStream::TECLAdvCompressedStream(TStream* dataStream, int32_t extraHeaderSize, uint8_t mode,
                                                 const std::string& password, bool createNew, bool readOnly)
    : TECLBaseCompressedStream(dataStream), ReadOnly(readOnly) {
    password_ = password;
    SetContainer(std::make_unique<TECLStream>(dataStream, extraHeaderSize, mode, password, createNew));
}

// Leaves container_ empty. The derived class must call SetContainer before other use, as the
// methods below call into the container without a check.
TECLAdvCompressedStream::TECLAdvCompressedStream(bool readOnly)
    : TECLBaseCompressedStream(nullptr), ReadOnly(readOnly) {}

TECLAdvCompressedStream::~TECLAdvCompressedStream() = default;

void TECLAdvCompressedStream::SetContainer(std::unique_ptr<TECLStream> container) {
    container_ = std::move(container);
    if (container_) {
        container_->OnProgress = [this](TECLBaseStream*, double percent) { DoProgress(percent); };
        mode_ = container_->GetCompressionMode();
    }
}

int64_t TECLAdvCompressedStream::Read(void* buffer, int64_t count) { return container_->Read(buffer, count); }

int64_t TECLAdvCompressedStream::Write(const void* buffer, int64_t count) {
    if (ReadOnly) throw EECLError("TECLAdvCompressedStream.Write - file is in read only mode.");
    return container_->Write(buffer, count);
}

int64_t TECLAdvCompressedStream::Seek(int64_t offset, TSeekOrigin origin) {
    return container_->Seek(offset, origin);
}

int64_t TECLAdvCompressedStream::GetSize() { return container_->GetSize(); }

void TECLAdvCompressedStream::SetSize(int64_t newSize) {
    if (ReadOnly) throw EECLError("TECLAdvCompressedStream.SetSize - file is in read only mode.");
    container_->SetSize(newSize);
}

void TECLAdvCompressedStream::LoadFromStream(TStream& stream) {
    if (ReadOnly) throw EECLError("TECLAdvCompressedStream.LoadFromStream - file is in read only mode.");
    TECLBaseCompressedStream::LoadFromStream(stream);
}

int64_t TECLAdvCompressedStream::GetCompressedSize() { return container_->GetCompressedSize(); }
double TECLAdvCompressedStream::GetCompressionRate() { return container_->GetCompressionRate(); }
bool TECLAdvCompressedStream::GetEncrypted() { return container_->GetEncrypted(); }
TECLBaseStream* TECLAdvCompressedStream::GetDataStream() { return container_->GetDataStream(); }
uint8_t TECLAdvCompressedStream::GetCompressionMode() const { return container_->GetCompressionMode(); }

// ---------------------------------------------------------------- TECLMemoryStream

TECLMemoryStream::TECLMemoryStream(const std::string& password, int32_t extraHeaderSize, uint8_t mode)
    : TECLAdvCompressedStream(false), memory_(std::make_unique<TMemoryStream>()), extraHeaderSize_(extraHeaderSize) {
    password_ = password;
    // memory_ exists only after the base constructor has run, so the base starts without a stream
    // and gets it here.
    SetDataStream(memory_.get());
    SetContainer(std::make_unique<TECLStream>(memory_.get(), extraHeaderSize, mode, password, true));
}

TECLMemoryStream::~TECLMemoryStream() {
    // The container goes before the memory stream under it.
    container_.reset();
}

// Recodes the contents by copying them into a second container and swaps only at the end, so a
// failure while copying leaves the old container and its data in use. The plain position is
// carried over, since it means the same in both modes.
void TECLMemoryStream::SetCompressionMode(uint8_t mode) {
    auto memory = std::make_unique<TMemoryStream>();
    auto container = std::make_unique<TECLStream>(memory.get(), extraHeaderSize_, mode, password_, true);
    int64_t position = container_->GetPosition();
    int64_t size = container_->GetSize();
    container_->SetPosition(0);
    container->SuppressProgress = true;
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(size, 1 << 20)));
    for (int64_t done = 0; done < size;) {
        int64_t n = std::min<int64_t>(size - done, static_cast<int64_t>(chunk.size()));
        container_->ReadBuffer(chunk.data(), n);
        container->WriteBuffer(chunk.data(), n);
        done += n;
    }
    container->SuppressProgress = false;
    container->SetPosition(position);
    // Destroys the old container while the memory it points to still exists; the next line then
    // frees that memory.
    SetContainer(std::move(container));
    memory_ = std::move(memory);
    SetDataStream(memory_.get());
}

void TECLMemoryStream::SetEncrypted(bool encrypted) {
    if (encrypted) throw EECLError("TECLMemoryStream.SetEncrypted - enciphering is not supported.");
}

} // namespace vistrel
