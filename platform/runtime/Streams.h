#pragma once
// Byte streams: an abstract stream, a growable memory stream and a file stream.
// Reads past the end raise EReadError through ReadBuffer; Read returns what it could.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/runtime/Exceptions.h"

namespace vistrel {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;
    // Reads up to count bytes; returns how many were read.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Writes count bytes; returns how many were written.
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t GetSize();
    virtual void SetSize(int64_t newSize) = 0;

    int64_t GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
    int64_t Remaining() { return GetSize() - GetPosition(); }

    // Exactly count bytes or EReadError / EWriteError.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies count bytes from source (count 0: all of source from its start).
    int64_t CopyFrom(TStream& source, int64_t count);

    template <typename T> T ReadValue() { T v{}; ReadBuffer(&v, sizeof v); return v; }
    template <typename T> void WriteValue(T v) { WriteBuffer(&v, sizeof v); }
};

// A memory stream that owns its buffer.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return size_; }
    void SetSize(int64_t newSize) override;
    void Clear();

    uint8_t* Memory() { return data_.data(); }
    const uint8_t* Memory() const { return data_.data(); }
    int64_t Size() const { return size_; }
    int64_t Capacity() const { return static_cast<int64_t>(data_.size()); }

    void LoadFromStream(TStream& source);
    void LoadFromFile(const std::string& fileName);
    void SaveToStream(TStream& target);
    void SaveToFile(const std::string& fileName);

protected:
    // Grows the buffer to at least newCapacity bytes; derived classes choose the step.
    virtual int64_t RealCapacity(int64_t newCapacity) const;
    void SetCapacity(int64_t newCapacity);

private:
    std::vector<uint8_t> data_;
    int64_t size_ = 0;
    int64_t position_ = 0;
};

// A hidden name beside target, unique to the process and the call, for a file that
// takes target's name only once it is whole.
std::string TempFileNameFor(const std::string& target);

// fmCreateExclusive: a new file, read and write, mode 0600; an existing name or a link
// there raises EFCreateError and is left as it was.
enum class TFileMode { fmOpenRead, fmOpenReadWrite, fmCreate, fmCreateExclusive };

// Opens regular files only, without blocking: a directory, FIFO or device
// raises EFOpenError (EFCreateError) naming what the name was found to be.
class TFileStream : public TStream {
public:
    TFileStream(const std::string& fileName, TFileMode mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override;
    void SetSize(int64_t newSize) override;
    const std::string& FileName() const { return fileName_; }
    // Hands what stdio still buffers to the system; a failure (a full disk, a
    // size limit) raises EWriteError, which a plain destruction would not see.
    void Flush();
    // Flush, then close; after it the stream takes no more reads or writes.
    void Close();

private:
    enum class TLastAccess { None, Read, Write };
    static constexpr int64_t ReadChunk = 4096;
    // Puts stdio at position_ before it reads or writes (also required between
    // a read and a write).
    void Reposition(TLastAccess next);
    int64_t ReadFile(void* buffer, int64_t count);

    std::string fileName_;
    std::FILE* file_ = nullptr;
    // The position is kept here, and small reads come from a chunk read ahead,
    // so that position queries, seeks and the parser's peeks back cost no
    // system call.
    int64_t position_ = 0;
    int64_t filePosition_ = 0;  // where stdio stands; -1 unknown
    TLastAccess last_ = TLastAccess::None;
    std::vector<uint8_t> chunk_;
    int64_t chunkStart_ = 0;
    int64_t chunkLength_ = 0;
};

} // namespace vistrel
