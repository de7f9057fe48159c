/*
 * Reads a file through a handle that can be given up while the stream stays usable. Until Release,
 * calls go to the open file; afterwards position and size are kept here, and Read reopens the file
 * for the length of one call. Device and inode, noted at construction, stop a different file under
 * the same name from being read.
 */
#include "dicom/dataset/KeptFileStream.h"

#include <sys/stat.h>

namespace vistrel {

TKeptFileStream::TKeptFileStream(std::string fileName)
    : fileName_(std::move(fileName)), file_(std::make_unique<TFileStream>(fileName_, TFileMode::fmOpenRead)) {
    struct stat st {};
    if (::stat(fileName_.c_str(), &st) == 0) {
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }
}

bool TKeptFileStream::SameFile() const {
    struct stat st {};
    // Compares identity, not size or content; a missing file counts as not the same.
    return ::stat(fileName_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
}

int64_t TKeptFileStream::Read(void* buffer, int64_t count) {
    if (file_) return file_->Read(buffer, count);
    if (count <= 0 || !SameFile()) return 0;
    std::unique_ptr<TFileStream> file;
    try {
        file = std::make_unique<TFileStream>(fileName_, TFileMode::fmOpenRead);
    } catch (const EFOpenError&) {
        // gone or replaced by something that is no file: nothing can be read
        return 0;
    }
    // The new handle starts at the beginning, so the kept position is applied first.
    file->SetPosition(position_);
    const int64_t got = file->Read(buffer, count);
    position_ += got;
    return got;
}

int64_t TKeptFileStream::Write(const void*, int64_t) { return 0; }

int64_t TKeptFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    if (file_) return file_->Seek(offset, origin);
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? position_ : size_;
    // A target before the start leaves the position unchanged: from 200, moving by -300 stays at
    // 200.
    if (base + offset >= 0) position_ = base + offset;
    return position_;
}

int64_t TKeptFileStream::GetSize() { return file_ ? file_->GetSize() : size_; }

void TKeptFileStream::SetSize(int64_t) { throw EStreamError("Cannot set size of \"" + fileName_ + "\": it is read-only"); }

void TKeptFileStream::Release() {
    if (!file_) return;
    // Both values must be taken before reset closes the file.
    position_ = file_->GetPosition();
    size_ = file_->GetSize();
    file_.reset();
}

} // namespace vistrel
