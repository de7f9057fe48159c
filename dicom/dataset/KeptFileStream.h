#pragma once
// TKeptFileStream: a data set's source file kept by its name. It is open while the
// data set is read; after Release it holds no descriptor, and each read opens the
// file, reads and closes it again, so that thousands of data sets can keep their
// files (received, cached) for frames read on demand. A file that another has
// replaced under the same name reads as empty.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/runtime/Streams.h"

namespace vistrel {

class TKeptFileStream : public TStream {
public:
    // Opens the file for reading now (EFOpenError as TFileStream raises it).
    explicit TKeptFileStream(std::string fileName);

    int64_t Read(void* buffer, int64_t count) override;
    // Read-only: nothing is written.
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override;
    void SetSize(int64_t newSize) override;

    // Closes the file, keeping the position and the size it had.
    void Release();
    bool IsOpen() const { return file_ != nullptr; }
    const std::string& FileName() const { return fileName_; }

private:
    bool SameFile() const;

    std::string fileName_;
    std::unique_ptr<TFileStream> file_;
    // the file's identity when it was first opened
    uint64_t device_ = 0;
    uint64_t inode_ = 0;
    int64_t position_ = 0;  // while released
    int64_t size_ = 0;      // while released
};

} // namespace vistrel
