#pragma once
// The codec's byte reading and writing over a stream, buffered; failures travel as
// TGbmFailure inside the codec and become error codes at its calls. One concern with Gbm:
// the codec's private half, included by its sources only (Gbm, GbmPcx, GbmTga).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/pcxtga/Gbm.h"

namespace vistrel::gbm {

struct TGbmFailure {
    TGbmError Error;
};

[[noreturn]] inline void Fail(TGbmError error) { throw TGbmFailure{error}; }

inline uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void PutWord(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Reads exactly count bytes at position, or fails with geRead.
void ReadAt(TStream& stream, int64_t position, uint8_t* out, int64_t count);

class TByteReader {
public:
    // Reads from position up to end (the stream's end when below 0).
    TByteReader(TStream& stream, int64_t position, int64_t end = -1) : stream_(stream) {
        stream_.SetPosition(position);
        left_ = end < 0 ? INT64_MAX : std::max<int64_t>(end - position, 0);
    }

    uint8_t Next() {
        if (pos_ == size_) Fill();
        return buffer_[pos_++];
    }
    void Take(uint8_t* out, size_t count) {
        while (count > 0) {
            if (pos_ == size_) Fill();
            const size_t n = std::min(count, size_ - pos_);
            std::memcpy(out, buffer_ + pos_, n);
            pos_ += n;
            out += n;
            count -= n;
        }
    }

private:
    void Fill() {
        const int64_t n = left_ > 0 ? stream_.Read(buffer_, std::min<int64_t>(left_, sizeof buffer_)) : 0;
        if (n <= 0) Fail(TGbmError::geRead);
        left_ -= n;
        pos_ = 0;
        size_ = static_cast<size_t>(n);
    }

    TStream& stream_;
    uint8_t buffer_[65536];
    size_t pos_ = 0;
    size_t size_ = 0;
    int64_t left_ = 0;
};

class TByteWriter {
public:
    explicit TByteWriter(TStream& stream) : stream_(stream) {}

    void Put(uint8_t b) {
        if (size_ == sizeof buffer_) Flush();
        buffer_[size_++] = b;
    }
    void Put(const uint8_t* bytes, size_t count) {
        while (count > 0) {
            if (size_ == sizeof buffer_) Flush();
            const size_t n = std::min(count, sizeof buffer_ - size_);
            std::memcpy(buffer_ + size_, bytes, n);
            size_ += n;
            bytes += n;
            count -= n;
        }
    }
    void Flush() {
        if (size_ > 0 && stream_.Write(buffer_, static_cast<int64_t>(size_)) != static_cast<int64_t>(size_))
            Fail(TGbmError::geWrite);
        size_ = 0;
    }

private:
    TStream& stream_;
    uint8_t buffer_[65536];
    size_t size_ = 0;
};

// Calls progress for row done of total when it is set.
inline void Report(const TGbmProgress& progress, int64_t done, int64_t total) {
    if (progress) progress(done, total);
}

// The formats' halves of the public calls; they fail by TGbmFailure.
void PcxReadHeader(TStream& stream, TGbm& gbm);
void PcxReadPalette(TStream& stream, const TGbm& gbm, TGbmRgb* palette);
void PcxReadData(TStream& stream, const TGbm& gbm, uint8_t* data, const TGbmProgress& progress);
void PcxWrite(TStream& stream, int width, int height, int bpp, const TGbmRgb* palette, const uint8_t* data,
              const TGbmProgress& progress);
void TgaReadHeader(TStream& stream, TGbm& gbm);
void TgaReadPalette(TStream& stream, const TGbm& gbm, TGbmRgb* palette);
void TgaReadData(TStream& stream, const TGbm& gbm, uint8_t* data, const TGbmProgress& progress);
void TgaWrite(TStream& stream, int width, int height, int bpp, const TGbmRgb* palette, const uint8_t* data,
              const TGbmProgress& progress);

} // namespace vistrel::gbm
