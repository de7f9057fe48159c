#pragma once
// The block-compressed stream container: a 128-byte "AACS" header followed by
// independently compressed blocks, each with its own 16-byte header and CRC-32,
// so any part of the plain content can be read or rewritten block by block.
// Data shorter than 128 bytes or not starting with "AACS" is plain content.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Streams.h"

namespace vistrel {

class TPpmdModel;

VISTREL_EXCEPTION(EECLError, Exception);

// Compression modes (one byte).
namespace ECLMode {
constexpr uint8_t Stored = 0;
constexpr uint8_t ZLibFastest = 1;
constexpr uint8_t ZLibNormal = 2;
constexpr uint8_t PPMNormal = 3;
constexpr uint8_t PPMMax = 4;
constexpr uint8_t ZLibMax = 5;
constexpr uint8_t PPMFastest = 6;
constexpr uint8_t BZipFastest = 7;
constexpr uint8_t BZipNormal = 8;
constexpr uint8_t BZipMax = 9;
} // namespace ECLMode

constexpr int ECLHeaderSize = 128;
constexpr int ECLBlockHeaderSize = 16;
constexpr float ECLVersion = 3.54f;

// Plain bytes per block of a mode (1 MB for 0 and for unknown modes).
uint32_t ECLBlockSize(uint8_t mode);
// Reflected polynomial EDB88320, started from crc, no final inversion.
uint32_t ECLCrc32(uint32_t crc, const void* data, size_t size);

struct TECLBlockHeader {
    uint32_t CompressedSize = 0;
    uint32_t PlainSize = 0;
    uint32_t Crc = 0;
    uint32_t NextPosition = 0;  // from the start of the container
};

// Block headers and the positions of their headers in the container, as two
// parallel arrays with a growing capacity.
class TECLHeadersArray {
public:
    int Count() const { return count_; }
    int Capacity() const { return static_cast<int>(headers_.size()); }
    void Add(const TECLBlockHeader& header, int64_t position);
    void Set(int index, const TECLBlockHeader& header, int64_t position);
    const TECLBlockHeader& Header(int index) const { return headers_.at(Checked(index)); }
    int64_t Position(int index) const { return positions_.at(Checked(index)); }
    // Shrinks (or grows with empty headers) to count entries.
    void SetCount(int count);
    void Clear() { SetCount(0); }
    // The block holding a plain position when every block but the last holds blockSize bytes.
    int Find(int64_t plainPosition, uint32_t blockSize) const;

private:
    size_t Checked(int index) const;
    void SetCapacity(int capacity);

    std::vector<TECLBlockHeader> headers_;
    std::vector<int64_t> positions_;
    int count_ = 0;
    int growDelta_ = 100;
    int shrinkDelta_ = 100;
};

// A stream over a data stream. Writes and size changes through it set Modified.
class TECLBaseStream : public TStream {
public:
    explicit TECLBaseStream(TStream* dataStream) : dataStream_(dataStream) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override;
    void SetSize(int64_t newSize) override;

    // count <= 0: the whole content from its start; otherwise count bytes from here.
    virtual void SaveToStream(TStream& stream, int64_t count);
    // Replaces the content by the whole of stream.
    virtual void LoadFromStream(TStream& stream);
    virtual void SaveToFile(const std::string& fileName);
    virtual void LoadFromFile(const std::string& fileName);

    bool Modified = false;
    bool SuppressProgress = false;
    // Percent done, 0 to 100.
    std::function<void(TECLBaseStream* sender, double percent)> OnProgress;

protected:
    void DoProgress(double percent);
    TStream* DataStream() const { return dataStream_; }
    void SetDataStream(TStream* dataStream) { dataStream_ = dataStream; }

private:
    TStream* dataStream_;
};

class TECLBaseCompressedStream : public TECLBaseStream {
public:
    using TECLBaseStream::TECLBaseStream;

    virtual int64_t GetCompressedSize() { return 0; }
    virtual double GetCompressionRate() { return 0; }
    virtual void SetCompressionMode(uint8_t) {}
    virtual bool GetEncrypted() { return false; }
    virtual void SetEncrypted(bool) {}
    // The raw container bytes; nil in the base class.
    virtual TECLBaseStream* GetDataStream() { return nullptr; }

    virtual uint8_t GetCompressionMode() const { return mode_; }
    const std::string& Password() const { return password_; }

protected:
    uint8_t mode_ = 0;
    std::string password_;
};

// The container over a data stream it does not own; Read, Write, Seek and
// SetSize work on the plain content.
class TECLStream : public TECLBaseCompressedStream {
public:
    TECLStream(TStream* dataStream, int32_t extraHeaderSize, uint8_t mode, const std::string& password,
               bool createNew);
    ~TECLStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override;
    void SetSize(int64_t newSize) override;

    int64_t GetCompressedSize() override;
    double GetCompressionRate() override;
    bool GetEncrypted() override { return encrypted_; }
    TECLBaseStream* GetDataStream() override { return wrapper_.get(); }
    uint8_t GetCompressionMode() const override { return mode_; }

    // True when the data has no container header (mode 0 or foreign data).
    bool IsPlain() const { return plain_; }
    uint32_t BlockSize() const { return blockSize_; }
    int32_t ExtraHeaderSize() const { return extraHeaderSize_; }
    int CurrentBlock() const { return currentBlock_; }
    const TECLHeadersArray& Headers() const { return headers_; }

private:
    void CheckModified();
    void LoadHeaders();
    void WriteHeader();
    int64_t FirstBlockPosition() const { return ECLHeaderSize + static_cast<int64_t>(extraHeaderSize_); }
    int64_t DataEnd() const;
    void LoadBlock(int index);
    void Decompress(const uint8_t* data, const TECLBlockHeader& header, std::vector<uint8_t>& plain);
    // header.PlainSize bytes into plain, checked against the header's size and CRC.
    void DecompressInto(const uint8_t* data, const TECLBlockHeader& header, uint8_t* plain);
    // The compressed bytes of a block (valid until the next call or a change of the data).
    const uint8_t* PackedBlock(int index);
    std::vector<uint8_t> Compress(const std::vector<uint8_t>& plain);
    void WriteBlock(int64_t position, const TECLBlockHeader& header, const uint8_t* data);
    // Writes count bytes of src (zeros when src is nil) at plain position pos,
    // filling any gap after the plain end with zeros.
    void WriteRange(int64_t pos, const uint8_t* src, int64_t count);
    TPpmdModel& Ppmd();

    TStream* data_;
    std::unique_ptr<TECLBaseStream> wrapper_;
    int32_t extraHeaderSize_ = 0;
    uint32_t blockSize_ = 0;
    bool encrypted_ = false;
    bool plain_ = true;
    int64_t plainSize_ = 0;
    int64_t position_ = 0;
    int currentBlock_ = -1;
    std::vector<uint8_t> block_;
    // the compressed bytes of the block last read from a stream not in memory
    std::vector<uint8_t> packed_;
    TECLHeadersArray headers_;
    std::unique_ptr<TPpmdModel> ppmd_;
};

// Owns one container and forwards to it; refuses changes when read-only.
class TECLAdvCompressedStream : public TECLBaseCompressedStream {
public:
    TECLAdvCompressedStream(TStream* dataStream, int32_t extraHeaderSize, uint8_t mode,
                            const std::string& password, bool createNew, bool readOnly);
    ~TECLAdvCompressedStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override;
    void SetSize(int64_t newSize) override;
    void LoadFromStream(TStream& stream) override;

    int64_t GetCompressedSize() override;
    double GetCompressionRate() override;
    bool GetEncrypted() override;
    TECLBaseStream* GetDataStream() override;
    uint8_t GetCompressionMode() const override;

    bool ReadOnly = false;
    TECLStream& Container() { return *container_; }

protected:
    explicit TECLAdvCompressedStream(bool readOnly);
    void SetContainer(std::unique_ptr<TECLStream> container);

    std::unique_ptr<TECLStream> container_;
};

// A container that owns its data stream, a memory stream.
class TECLMemoryStream : public TECLAdvCompressedStream {
public:
    TECLMemoryStream(const std::string& password, int32_t extraHeaderSize, uint8_t mode);
    ~TECLMemoryStream() override;

    // Rebuilds the container in the new mode with the same plain content.
    void SetCompressionMode(uint8_t mode) override;
    // Only false is accepted: this system never enciphers.
    void SetEncrypted(bool encrypted) override;

private:
    std::unique_ptr<TMemoryStream> memory_;
    int32_t extraHeaderSize_;
};

} // namespace vistrel
