/*
 * Implements three stream kinds over one byte-stream contract: shared helpers on TStream, a
 * growable in-memory buffer, and a file stream layered on stdio. The helpers use just the virtual
 * Read, Write, Seek and GetSize, so CopyFrom and the Load and Save methods work between the stream
 * kinds. The file stream keeps its own logical position and a read-ahead chunk, and moves stdio to
 * that position when a real read or write happens. Code that changes the file must therefore drop
 * the chunk and keep the recorded stdio position honest. Failed writes can surface late, so
 * callers who care must call Flush or Close before destruction.
 */
#include "platform/runtime/Streams.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <stdexcept>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vistrel {

// Measures by seeking to the end and back, so the position is the same afterwards.
int64_t TStream::GetSize() {
    int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

// A zero count never reaches Read, and a negative one raises. On a short read the bytes that did
// arrive are already consumed when the exception leaves.
void TStream::ReadBuffer(void* buffer, int64_t count) {
    if (count < 0 || (count != 0 && Read(buffer, count) != count))
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count < 0 || (count != 0 && Write(buffer, count) != count))
        throw EWriteError("Stream write error");
}

// Moves data in chunks of at most 1 MiB, so 2.5 MiB takes three rounds. If source ends early,
// ReadBuffer raises after the earlier chunks have already been written here.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.GetSize();
    }
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(count, 1 << 20)));
    int64_t left = count;
    while (left > 0) {
        int64_t n = std::min<int64_t>(left, static_cast<int64_t>(chunk.size()));
        source.ReadBuffer(chunk.data(), n);
        WriteBuffer(chunk.data(), n);
        left -= n;
    }
    return count;
}

// Seek may leave the position beyond the end, so that case yields 0 bytes instead of a negative
// length.
int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    if (count <= 0 || position_ >= size_) return 0;
    int64_t n = std::min(count, size_ - position_);
    std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

// With size 4 and position 10, writing 2 bytes gives end 12: bytes 4 to 9 are zeroed, the data
// lands at 10 and the size becomes 12. Overwriting inside the existing data leaves the size alone.
int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    int64_t end = position_ + count;
    if (end > size_) {
        if (end > Capacity()) SetCapacity(RealCapacity(end));
        // A gap between the old end and the write position reads as zeros, even when
        // the buffer still holds bytes from before a shrinking SetSize.
        if (position_ > size_) std::memset(data_.data() + size_, 0, static_cast<size_t>(position_ - size_));
        size_ = end;
    }
    std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    return count;
}

// A position past the end is allowed and changes nothing until a write fills the gap; a negative
// one is pulled up to 0.
int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
    case TSeekOrigin::soBeginning: position_ = offset; break;
    case TSeekOrigin::soCurrent: position_ += offset; break;
    case TSeekOrigin::soEnd: position_ = size_ + offset; break;
    }
    if (position_ < 0) position_ = 0;
    return position_;
}

void TMemoryStream::SetSize(int64_t newSize) {
    if (newSize < 0) throw EStreamError("Invalid stream size");
    if (newSize > Capacity()) SetCapacity(RealCapacity(newSize));
    // Growing the vector zeroes just its new elements. Bytes left between size_ and the capacity
    // by an earlier shrink would otherwise reappear.
    if (newSize > size_) std::memset(data_.data() + size_, 0, static_cast<size_t>(newSize - size_));
    size_ = newSize;
    if (position_ > size_) position_ = size_;
}

void TMemoryStream::Clear() {
    data_.clear();
    // clear alone keeps the allocation; this asks the vector to give it back.
    data_.shrink_to_fit();
    size_ = 0;
    position_ = 0;
}

int64_t TMemoryStream::RealCapacity(int64_t newCapacity) const {
    // Grow geometrically so repeated small writes stay linear overall.
    int64_t grown = Capacity() + Capacity() / 2;
    // From capacity 100, a need of 101 gives 150 and a need of 400 gives exactly 400. From 0 the
    // first request is met exactly.
    return std::max(newCapacity, grown);
}

// The vector's own length is the capacity, while size_ marks how much of it is data. Both ways the
// vector can refuse, no memory or a length beyond its limit, become EOutOfMemory.
void TMemoryStream::SetCapacity(int64_t newCapacity) {
    try {
        data_.resize(static_cast<size_t>(newCapacity));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("Out of memory while expanding memory stream");
    } catch (const std::length_error&) {
        throw EOutOfMemory("Out of memory while expanding memory stream");
    }
}

// Takes the whole source from its start, whatever its position was, and leaves this stream rewound
// for reading.
void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    int64_t count = source.GetSize();
    SetSize(count);
    if (count) source.ReadBuffer(data_.data(), count);
    position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, TFileMode::fmOpenRead);
    LoadFromStream(file);
}

// Writes from the first byte regardless of position_, and does not move it.
void TMemoryStream::SaveToStream(TStream& target) {
    if (size_) target.WriteBuffer(data_.data(), size_);
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
    TFileStream file(fileName, TFileMode::fmCreate);
    SaveToStream(file);
    // Closing explicitly lets a failed final write raise, since the destructor ignores the result
    // of fclose.
    file.Close();
}

namespace {

// What a name that is not a regular file names, for the open error.
std::string NotAFile(mode_t mode) {
    if (S_ISDIR(mode)) return "A directory, not a file";
    if (S_ISFIFO(mode)) return "A FIFO, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "A device, not a file";
    if (S_ISSOCK(mode)) return "A socket, not a file";
    return "Not a regular file";
}

// A file that nothing named before: no existing file is opened, no link is followed.
std::FILE* CreateExclusive(const std::string& fileName) {
    const int fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
    std::FILE* file = fdopen(fd, "w+b");
    // The name was created by this call, so it is removed again when no stream can be made for it.
    if (!file) {
        ::close(fd);
        ::unlink(fileName.c_str());
        throw EFCreateError("Cannot create file \"" + fileName + "\"");
    }
    return file;
}

} // namespace

// For "dir/a.txt" in process 42 the first call gives "dir/.a.txt.42-0.tmp". Staying in the same
// folder keeps a later rename within one file system, and the atomic counter gives concurrent
// threads different names.
std::string TempFileNameFor(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    return folder + "." + base + "." + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
}

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : fileName_(fileName) {
    if (mode == TFileMode::fmCreateExclusive) {
        file_ = CreateExclusive(fileName);
        return;
    }
    const int flags = mode == TFileMode::fmOpenRead ? O_RDONLY
                      : mode == TFileMode::fmOpenReadWrite ? O_RDWR
                                                          : O_RDWR | O_CREAT | O_TRUNC;
    // fdopen needs a mode that agrees with the descriptor's flags. Its "w" does not truncate;
    // O_TRUNC in the flags does that.
    const char* how = mode == TFileMode::fmOpenRead ? "rb" : mode == TFileMode::fmOpenReadWrite ? "r+b" : "w+b";
    // Throws on both paths, so the code after a call to it does not run.
    auto fail = [&](const std::string& cause) -> void {
        if (mode == TFileMode::fmCreate) throw EFCreateError("Cannot create file \"" + fileName + "\". " + cause);
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + cause);
    };
    // Regular files only, and opened without waiting: a FIFO or a device would
    // block the open or never end.
    const int fd = ::open(fileName.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        // The lookup returns null for an error number it does not know, hence the fallback text.
        const char* cause = strerrordesc_np(errno);
        fail(cause ? cause : "Unknown error");
    }
    struct stat st {};
    // Checks the opened descriptor, not the name, so the answer is about the very file that will
    // be used. If fstat fails, the zeroed st yields the generic text.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const std::string cause = NotAFile(st.st_mode);
        ::close(fd);
        fail(cause);
    }
    // Non-blocking mode was wanted just for the open.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file_ = fdopen(fd, how);
    if (!file_) {
        // errno is read before close, which may overwrite it.
        const char* cause = strerrordesc_np(errno);
        ::close(fd);
        fail(cause ? cause : "Unknown error");
    }
}

TFileStream::~TFileStream() {
    if (file_) std::fclose(file_);
}

// ferror also reports an earlier write failure that stdio has remembered. On a closed stream this
// does nothing.
void TFileStream::Flush() {
    if (file_ && (std::fflush(file_) != 0 || std::ferror(file_)))
        throw EWriteError("Stream write error");
}

void TFileStream::Close() {
    if (!file_) return;
    std::FILE* file = file_;
    // Cleared before anything can throw, so neither the destructor nor a second Close touches the
    // handle again.
    file_ = nullptr;
    const bool failed = std::fflush(file) != 0 || std::ferror(file);
    // fclose stands first in the condition so that it runs even when the flush has failed.
    if (std::fclose(file) != 0 || failed) throw EWriteError("Stream write error");
}

// After a 10-byte read from the start of a large file, position_ is 10 while stdio stands at 4096,
// so a following write must seek back to 10. The unknown mark -1 never equals position_ and so
// forces a seek.
void TFileStream::Reposition(TLastAccess next) {
    if (filePosition_ != position_ || (last_ != TLastAccess::None && last_ != next)) {
        fseeko(file_, position_, SEEK_SET);
        filePosition_ = position_;
    }
    last_ = next;
}

// Advances filePosition_ but leaves position_ to the caller, because a chunk refill reads ahead
// without moving the logical position.
int64_t TFileStream::ReadFile(void* buffer, int64_t count) {
    Reposition(TLastAccess::Read);
    const auto n = static_cast<int64_t>(std::fread(buffer, 1, static_cast<size_t>(count), file_));
    filePosition_ += n;
    return n;
}

// Serves what it can from the chunk, then refills it or reads directly. With a chunk covering 0 to
// 4095 and the position at 4, a 10000-byte read copies 4092 bytes from the chunk and reads the
// other 5908 straight into the caller's buffer.
int64_t TFileStream::Read(void* buffer, int64_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t total = 0;
    while (count > 0) {
        const int64_t inChunk = position_ - chunkStart_;
        if (inChunk >= 0 && inChunk < chunkLength_) {
            const int64_t n = std::min(count, chunkLength_ - inChunk);
            std::memcpy(out + total, chunk_.data() + inChunk, static_cast<size_t>(n));
            position_ += n, total += n, count -= n;
            continue;
        }
        if (count >= ReadChunk) {
            const int64_t n = ReadFile(out + total, count);
            position_ += n, total += n;
            break;
        }
        chunk_.resize(ReadChunk);
        chunkStart_ = position_;
        chunkLength_ = ReadFile(chunk_.data(), ReadChunk);
        // An empty refill means nothing more can be read, and ends the loop with the total so far.
        if (chunkLength_ == 0) break;
    }
    return total;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    // The chunk may cover the bytes about to be overwritten, so it is dropped.
    chunkLength_ = 0;
    Reposition(TLastAccess::Write);
    const auto n = static_cast<int64_t>(std::fwrite(buffer, 1, static_cast<size_t>(count), file_));
    position_ += n;
    filePosition_ += n;
    return n;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    if (origin == TSeekOrigin::soEnd) {
        if (fseeko(file_, offset, SEEK_END) == 0) {
            position_ = filePosition_ = ftello(file_);
            // stdio has just been positioned, so either a read or a write may follow without
            // another seek.
            last_ = TLastAccess::None;
        }
        return position_;
    }
    // stdio follows at the next read or write; a position before the start is refused
    const int64_t target = origin == TSeekOrigin::soBeginning ? offset : position_ + offset;
    if (target >= 0) position_ = target;
    return position_;
}

int64_t TFileStream::GetSize() {
    // written bytes may still wait in stdio's buffer
    if (last_ == TLastAccess::Write) std::fflush(file_);
    struct stat st {};
    // Asking the system leaves the position alone; the seeking version remains for whatever fstat
    // cannot answer.
    if (fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) return TStream::GetSize();
    return static_cast<int64_t>(st.st_size);
}

void TFileStream::SetSize(int64_t newSize) {
    // Pending writes must reach the file before the cut, or a later flush could put them back
    // beyond the new end. The chunk is dropped too, since it may hold bytes that no longer exist.
    std::fflush(file_);
    chunkLength_ = 0;
    filePosition_ = -1;
    if (ftruncate(fileno(file_), newSize) != 0) throw EStreamError("Cannot set size of \"" + fileName_ + "\"");
    if (position_ > newSize) position_ = newSize;
}

} // namespace vistrel
