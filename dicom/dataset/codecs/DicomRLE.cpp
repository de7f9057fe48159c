#include "dicom/dataset/codecs/DicomRLE.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

constexpr size_t kHeaderSize = 64;
constexpr int kMaxSegments = 15;

uint32_t ReadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

int SegmentsFor(const TCodecGeometry& g) {
    return g.SamplesPerPixel * ((g.BitsAllocated + 7) / 8);
}

// Unpacks one PackBits segment into up to count bytes of dst; stops at the
// end of the segment. Returns the number of bytes written.
size_t UnpackBits(const uint8_t* src, size_t srcSize, uint8_t* dst, size_t count) {
    size_t in = 0;
    size_t out = 0;
    while (out < count && in < srcSize) {
        const int h = int8_t(src[in++]);
        if (h >= 0) {
            const size_t n = size_t(h) + 1;
            if (n <= 16 && srcSize - in >= 16 && count - out >= 16) {
                // Short literal: one fixed-size copy; the excess is overwritten later.
                std::memcpy(dst + out, src + in, 16);
                in += n;
                out += n;
                continue;
            }
            const size_t m = std::min(n, std::min(srcSize - in, count - out));
            std::memcpy(dst + out, src + in, m);
            in += n;
            out += m;
        } else if (h != -128) {
            if (in >= srcSize)
                break;
            const size_t n = size_t(1 - h);
            const uint8_t value = src[in++];
            if (n <= 16 && count - out >= 16) {
                std::memset(dst + out, value, 16);
                out += n;
                continue;
            }
            const size_t m = std::min(n, count - out);
            std::memset(dst + out, value, m);
            out += m;
        }
    }
    return out;
}

// Collects PackBits output; flushed to the stream once.
class PackBitsWriter {
public:
    explicit PackBitsWriter(std::vector<uint8_t>& out) : out_(out) {}

    void Add(uint8_t b) {
        if (litCount_ == 0) {
            if (runCount_ == 0) {
                StartRun(b);
            } else if (b == runByte_) {
                if (++runCount_ == 128)
                    WriteRun();
            } else if (runCount_ <= 2) {
                for (int i = 0; i < runCount_; ++i)
                    lit_[litCount_++] = runByte_;
                runCount_ = 0;
                AddLiteral(b);
            } else {
                WriteRun();
                StartRun(b);
            }
        } else if (runCount_ > 0) {
            // Literals pending and a run behind them.
            if (b == runByte_) {
                if (++runCount_ == 128) {
                    WriteLiterals();
                    WriteRun();
                }
            } else {
                WriteLiterals();
                WriteRun();
                StartRun(b);
            }
        } else if (b == lit_[litCount_ - 1]) {
            --litCount_;
            runByte_ = b;
            runCount_ = 2;
        } else {
            AddLiteral(b);
        }
    }

    void Finish() {
        WriteLiterals();
        WriteRun();
    }

private:
    void StartRun(uint8_t b) {
        runByte_ = b;
        runCount_ = 1;
    }
    void AddLiteral(uint8_t b) {
        lit_[litCount_++] = b;
        if (litCount_ == 128)
            WriteLiterals();
    }
    void WriteLiterals() {
        if (litCount_ == 0)
            return;
        out_.push_back(uint8_t(litCount_ - 1));
        out_.insert(out_.end(), lit_, lit_ + litCount_);
        litCount_ = 0;
    }
    void WriteRun() {
        if (runCount_ == 0)
            return;
        out_.push_back(uint8_t(257 - runCount_));
        out_.push_back(runByte_);
        runCount_ = 0;
    }

    std::vector<uint8_t>& out_;
    uint8_t lit_[128] = {};
    int litCount_ = 0;
    uint8_t runByte_ = 0;
    int runCount_ = 0;
};

void PackBitsInto(const uint8_t* pixels, size_t count, size_t step, std::vector<uint8_t>& out) {
    PackBitsWriter writer(out);
    for (size_t i = 0; i < count; ++i)
        writer.Add(pixels[i * step]);
    writer.Finish();
}

} // namespace

void DecodeRLEFrame(std::span<const uint8_t> data, std::span<uint8_t> target,
                    const TCodecGeometry& geometry) {
    if (data.size() < kHeaderSize)
        throw ERLECodecError("the RLE frame of " + IntToStr(int64_t(data.size())) +
                             " bytes is shorter than its 64-byte header");
    const uint32_t count = ReadLE32(data.data());
    const int n = SegmentsFor(geometry);
    if (n < 1 || n > 3)
        throw ERLECodecError("the RLE Segment #" + IntToStr(int64_t(count)) + " is not support now");
    const size_t pixels = size_t(std::max(geometry.Columns, 0)) * size_t(std::max(geometry.Rows, 0));
    if (target.size() < pixels * size_t(n))
        throw ERLECodecError("the RLE target holds " + IntToStr(int64_t(target.size())) +
                             " bytes, the frame needs " + IntToStr(int64_t(pixels * size_t(n))));
    if (count < uint32_t(n) || count > uint32_t(kMaxSegments))
        throw ERLECodecError("the RLE header has " + IntToStr(int64_t(count)) +
                             " segments, the image needs " + IntToStr(n));
    // Segment k runs from its offset to the next one (the last to the item's end).
    size_t begin[kMaxSegments + 1];
    for (uint32_t k = 0; k < count; ++k) {
        begin[k] = ReadLE32(data.data() + 4 + 4 * k);
        const size_t lower = k == 0 ? kHeaderSize : begin[k - 1];
        if (begin[k] < lower || begin[k] > data.size())
            throw ERLECodecError("the RLE segment " + IntToStr(int64_t(k) + 1) + " offset " +
                                 IntToStr(int64_t(begin[k])) +
                                 " is out of order or outside the item of " +
                                 IntToStr(int64_t(data.size())) + " bytes");
    }
    begin[count] = data.size();
    auto unpack = [&](int segment, uint8_t* dst) {
        const uint8_t* src = data.data() + begin[segment];
        return UnpackBits(src, begin[segment + 1] - begin[segment], dst, pixels);
    };

    if (n == 1) {
        size_t done = unpack(0, target.data());
        std::fill(target.begin() + ptrdiff_t(done), target.begin() + ptrdiff_t(pixels), uint8_t(0));
        return;
    }
    if (n == 3 && geometry.PlanarConfiguration == 1) {
        for (int s = 0; s < 3; ++s) {
            uint8_t* plane = target.data() + size_t(s) * pixels;
            size_t done = unpack(s, plane);
            std::fill(plane + done, plane + pixels, uint8_t(0));
        }
        return;
    }
    // Byte planes in scratch, then interleaved: 16-bit words low byte first
    // (segment 2 low, segment 1 high), colour samples in segment order. The
    // scratch is kept per thread: a fresh one costs more than the decoding.
    thread_local std::vector<uint8_t> scratch;
    if (scratch.size() < pixels * size_t(n))
        scratch.resize(pixels * size_t(n));
    uint8_t* planes = scratch.data();
    for (int s = 0; s < n; ++s) {
        uint8_t* plane = planes + size_t(s) * pixels;
        size_t done = unpack(s, plane);
        std::fill(plane + done, plane + pixels, uint8_t(0));
    }
    uint8_t* out = target.data();
    if (n == 2) {
        const uint8_t* high = planes;
        const uint8_t* low = planes + pixels;
        for (size_t i = 0; i < pixels; ++i) {
            const uint16_t word = uint16_t(low[i] | (high[i] << 8));
            std::memcpy(out + 2 * i, &word, 2);
        }
    } else {
        const uint8_t* p0 = planes;
        const uint8_t* p1 = p0 + pixels;
        const uint8_t* p2 = p1 + pixels;
        for (size_t i = 0; i < pixels; ++i) {
            out[3 * i] = p0[i];
            out[3 * i + 1] = p1[i];
            out[3 * i + 2] = p2[i];
        }
    }
}

void EncodeRLEFrame(std::span<const uint8_t> pixels, TStream& stream,
                    const TCodecGeometry& geometry) {
    const int n = SegmentsFor(geometry);
    if (n < 1 || n > 3)
        throw ERLECodecError("the RLE Segment is not support now");
    const size_t count = size_t(std::max(geometry.Columns, 0)) * size_t(std::max(geometry.Rows, 0));
    if (pixels.size() < count * size_t(n))
        throw ERLECodecError("the RLE encoder was given " + IntToStr(int64_t(pixels.size())) +
                             " bytes for a frame of " + IntToStr(int64_t(count * size_t(n))));
    std::vector<uint8_t> out(kHeaderSize, 0);
    out.reserve(kHeaderSize + count * size_t(n) + count * size_t(n) / 64 + 16);
    WriteLE32(out.data(), uint32_t(n));
    auto segment = [&](int index, const uint8_t* first, size_t step) {
        WriteLE32(out.data() + 4 + 4 * index, uint32_t(out.size()));
        PackBitsInto(first, count, step, out);
    };
    const uint8_t* p = pixels.data();
    if (n == 1) {
        segment(0, p, 1);
    } else if (n == 2) {
        segment(0, p + 1, 2);
        segment(1, p, 2);
    } else if (geometry.PlanarConfiguration == 1) {
        for (int s = 0; s < 3; ++s)
            segment(s, p + size_t(s) * count, 1);
    } else {
        for (int s = 0; s < 3; ++s)
            segment(s, p + s, 3);
    }
    if (out.size() > UINT32_MAX)
        throw ERLECodecError("the RLE frame exceeds 4 GB");
    stream.WriteBuffer(out.data(), int64_t(out.size()));
}

void PackBitsSegment(const uint8_t* pixels, size_t count, size_t step, TStream& stream) {
    std::vector<uint8_t> out;
    out.reserve(count + count / 64 + 4);
    PackBitsInto(pixels, count, step, out);
    stream.WriteBuffer(out.data(), int64_t(out.size()));
}

} // namespace vistrel
