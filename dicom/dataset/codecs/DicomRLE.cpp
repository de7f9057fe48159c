#include "dicom/dataset/codecs/DicomRLE.h"

#include <algorithm>
#include <cstring>
#include <memory>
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

// The most bytes PackBits may write for count bytes: a literal of one followed by a run
// of two (three bytes as four) is the worst case, plus what the end writes.
size_t PackBitsBound(size_t count) { return count + count / 2 + 16; }

// PackBits output written from `out` on, which must hold PackBitsBound bytes of the
// segment. Literals go straight to the output behind their (pending) count byte.
class PackBitsWriter {
public:
    explicit PackBitsWriter(uint8_t* out) : o_(out) {}

    bool InRun() const { return runCount_ > 0; }
    uint8_t RunByte() const { return runByte_; }
    // How many more equal bytes the run takes before it is written.
    int RunRoom() const { return 128 - runCount_; }
    // k more bytes equal to the run's (k <= RunRoom()): as k calls of Add would.
    void Lengthen(int k) {
        runCount_ += k;
        if (runCount_ == 128) {
            WriteLiterals();
            WriteRun();
        }
    }

    void Add(uint8_t b) {
        if (litCount_ == 0) {
            if (runCount_ == 0) {
                StartRun(b);
            } else if (b == runByte_) {
                Lengthen(1);
            } else if (runCount_ <= 2) {
                for (int i = 0; i < runCount_; ++i)
                    AddLiteral(runByte_);
                runCount_ = 0;
                AddLiteral(b);
            } else {
                WriteRun();
                StartRun(b);
            }
        } else if (runCount_ > 0) {
            // Literals pending and a run behind them.
            if (b == runByte_) {
                Lengthen(1);
            } else {
                WriteLiterals();
                WriteRun();
                StartRun(b);
            }
        } else if (b == o_[-1]) {
            // the last literal goes back into a run of two
            --o_;
            if (--litCount_ == 0)
                o_ = litHead_;
            runByte_ = b;
            runCount_ = 2;
        } else {
            AddLiteral(b);
        }
    }

    // Writes what is pending; returns the end of the output.
    uint8_t* Finish() {
        WriteLiterals();
        WriteRun();
        return o_;
    }

private:
    void StartRun(uint8_t b) {
        runByte_ = b;
        runCount_ = 1;
    }
    void AddLiteral(uint8_t b) {
        if (litCount_ == 0)
            litHead_ = o_++;
        *o_++ = b;
        if (++litCount_ == 128)
            WriteLiterals();
    }
    void WriteLiterals() {
        if (litCount_ == 0)
            return;
        *litHead_ = uint8_t(litCount_ - 1);
        litCount_ = 0;
    }
    void WriteRun() {
        if (runCount_ == 0)
            return;
        *o_++ = uint8_t(257 - runCount_);
        *o_++ = runByte_;
        runCount_ = 0;
    }

    uint8_t* o_;
    uint8_t* litHead_ = nullptr;
    int litCount_ = 0;
    uint8_t runByte_ = 0;
    int runCount_ = 0;
};

// Codes count bytes taken every step bytes into out (PackBitsBound(count) bytes);
// returns the end of what it wrote. Equal bytes lengthen a run in one scan.
uint8_t* PackBitsInto(const uint8_t* pixels, size_t count, size_t step, uint8_t* out) {
    PackBitsWriter writer(out);
    size_t i = 0;
    while (i < count) {
        if (writer.InRun()) {
            const uint8_t b = writer.RunByte();
            const size_t limit = std::min(count - i, size_t(writer.RunRoom()));
            size_t k = 0;
            while (k < limit && pixels[(i + k) * step] == b)
                ++k;
            if (k > 0) {
                writer.Lengthen(int(k));
                i += k;
                continue;
            }
        }
        writer.Add(pixels[i * step]);
        ++i;
    }
    return writer.Finish();
}

// Segment k of a checked frame lies in data[Begin[k], Begin[k + 1]).
struct TSegments {
    size_t Begin[kMaxSegments + 1];
};

// Checks the header against the geometry and the item, and each segment
// against the plane it must fill: a PackBits byte pair gives at most 128
// bytes, so a segment of L bytes gives at most 128 L.
TSegments CheckFrame(std::span<const uint8_t> data, const TCodecGeometry& geometry, size_t pixels, int n) {
    if (data.size() < kHeaderSize)
        throw ERLECodecError("the RLE frame of " + IntToStr(int64_t(data.size())) +
                             " bytes is shorter than its 64-byte header");
    const uint32_t count = ReadLE32(data.data());
    if (n < 1 || n > 3)
        throw ERLECodecError("the RLE Segment #" + IntToStr(int64_t(count)) + " is not support now");
    if (count < uint32_t(n) || count > uint32_t(kMaxSegments))
        throw ERLECodecError("the RLE header has " + IntToStr(int64_t(count)) +
                             " segments, the image needs " + IntToStr(n));
    TSegments s;
    for (uint32_t k = 0; k < count; ++k) {
        s.Begin[k] = ReadLE32(data.data() + 4 + 4 * k);
        const size_t lower = k == 0 ? kHeaderSize : s.Begin[k - 1];
        if (s.Begin[k] < lower || s.Begin[k] > data.size())
            throw ERLECodecError("the RLE segment " + IntToStr(int64_t(k) + 1) + " offset " +
                                 IntToStr(int64_t(s.Begin[k])) +
                                 " is out of order or outside the item of " +
                                 IntToStr(int64_t(data.size())) + " bytes");
    }
    s.Begin[count] = data.size();
    // 1-bit pixels may come packed eight to a byte
    const size_t least = geometry.BitsAllocated == 1 ? (pixels + 7) / 8 : pixels;
    for (int k = 0; k < n; ++k) {
        const size_t length = s.Begin[k + 1] - s.Begin[k];
        if (length * 128 < least)
            throw ERLECodecError("the RLE segment " + IntToStr(int64_t(k) + 1) + " of " +
                                 IntToStr(int64_t(length)) + " bytes cannot fill the " +
                                 IntToStr(int64_t(least)) + " bytes of its plane");
    }
    return s;
}

// The byte planes of one frame, unpacked per thread: a fresh buffer costs more
// than the decoding. Not zeroed: the unpacking writes what is read.
class TPlaneScratch {
public:
    uint8_t* Get(size_t bytes) {
        if (bytes > capacity_) {
            buffer_.reset();
            buffer_.reset(new uint8_t[bytes]);
            capacity_ = bytes;
        }
        return buffer_.get();
    }
    // Planes of a large frame are not kept after it.
    void Release() {
        if (capacity_ > kKept) {
            buffer_.reset();
            capacity_ = 0;
        }
    }

private:
    static constexpr size_t kKept = size_t(64) << 20;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t capacity_ = 0;
};

// The decoded frame, written front to back by emit(bytes, count), each byte once.
template <class Emit>
void DecodeFrameInto(std::span<const uint8_t> data, const TCodecGeometry& geometry, Emit&& emit) {
    const int n = SegmentsFor(geometry);
    const size_t pixels = size_t(std::max(geometry.Columns, 0)) * size_t(std::max(geometry.Rows, 0));
    const TSegments segments = CheckFrame(data, geometry, pixels, n);
    thread_local TPlaneScratch scratch;
    struct TRelease {
        TPlaneScratch& Scratch;
        ~TRelease() { Scratch.Release(); }
    } release{scratch};
    uint8_t* planes = scratch.Get(pixels * size_t(n));
    // Plane s from segment s; bytes a short segment does not reach are 0.
    auto unpack = [&](int s) {
        uint8_t* plane = planes + size_t(s) * pixels;
        const size_t begin = segments.Begin[s];
        const size_t done = UnpackBits(data.data() + begin, segments.Begin[s + 1] - begin, plane, pixels);
        std::fill(plane + done, plane + pixels, uint8_t(0));
        return done;
    };
    // Output assembled in pieces: each piece filled by fill(piece, first pixel, pixel count).
    auto emitPieces = [&](size_t bytesPerPixel, auto&& fill) {
        constexpr size_t kPiece = 6 * 4096;
        uint8_t piece[kPiece];
        const size_t step = kPiece / bytesPerPixel;
        for (size_t first = 0; first < pixels; first += step) {
            const size_t count = std::min(step, pixels - first);
            fill(piece, first, count);
            emit(piece, count * bytesPerPixel);
        }
    };

    if (geometry.BitsAllocated == 1) {
        // one byte per pixel, or the pixels packed eight to a byte, first in bit 0
        const size_t done = unpack(0);
        const size_t packed = (pixels + 7) / 8;
        if (done >= pixels) {
            emit(planes, pixels);
        } else if (done == packed || done == packed + 1) {
            emitPieces(1, [&](uint8_t* out, size_t first, size_t count) {
                for (size_t i = 0; i < count; ++i)
                    out[i] = (planes[(first + i) >> 3] >> ((first + i) & 7)) & 1;
            });
        } else {
            throw ERLECodecError("the 1-bit RLE segment gives " + IntToStr(int64_t(done)) + " bytes, neither the " +
                                 IntToStr(int64_t(pixels)) + " pixels nor their " + IntToStr(int64_t(packed)) +
                                 " packed bytes");
        }
        return;
    }
    for (int s = 0; s < n; ++s)
        unpack(s);
    if (n == 1 || geometry.PlanarConfiguration == 1) {
        emit(planes, pixels * size_t(n));
        return;
    }
    const uint8_t* p0 = planes;
    const uint8_t* p1 = p0 + pixels;
    if (n == 2) {
        // 16-bit words low byte first: segment 2 low, segment 1 high
        emitPieces(2, [&](uint8_t* out, size_t first, size_t count) {
            for (size_t i = 0; i < count; ++i) {
                out[2 * i] = p1[first + i];
                out[2 * i + 1] = p0[first + i];
            }
        });
        return;
    }
    const uint8_t* p2 = p1 + pixels;
    emitPieces(3, [&](uint8_t* out, size_t first, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            out[3 * i] = p0[first + i];
            out[3 * i + 1] = p1[first + i];
            out[3 * i + 2] = p2[first + i];
        }
    });
}

} // namespace

void DecodeRLEFrame(std::span<const uint8_t> data, std::span<uint8_t> target,
                    const TCodecGeometry& geometry) {
    const size_t pixels = size_t(std::max(geometry.Columns, 0)) * size_t(std::max(geometry.Rows, 0));
    const size_t bytes = pixels * size_t(std::max(SegmentsFor(geometry), 0));
    if (target.size() < bytes)
        throw ERLECodecError("the RLE target holds " + IntToStr(int64_t(target.size())) +
                             " bytes, the frame needs " + IntToStr(int64_t(bytes)));
    size_t at = 0;
    DecodeFrameInto(data, geometry, [&](const uint8_t* p, size_t count) {
        std::memcpy(target.data() + at, p, count);
        at += count;
    });
}

std::vector<uint8_t> DecodeRLEFrame(std::span<const uint8_t> data, const TCodecGeometry& geometry) {
    std::vector<uint8_t> frame;
    DecodeFrameInto(data, geometry, [&](const uint8_t* p, size_t count) {
        // the first piece: the frame is checked, its size known
        if (frame.capacity() == 0)
            frame.reserve(size_t(std::max(geometry.Columns, 0)) * size_t(std::max(geometry.Rows, 0)) *
                          size_t(SegmentsFor(geometry)));
        frame.insert(frame.end(), p, p + count);
    });
    return frame;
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
    const size_t bound = kHeaderSize + size_t(n) * PackBitsBound(count);
    const auto out = std::make_unique_for_overwrite<uint8_t[]>(bound);
    std::fill_n(out.get(), kHeaderSize, uint8_t(0));
    WriteLE32(out.get(), uint32_t(n));
    uint8_t* end = out.get() + kHeaderSize;
    auto segment = [&](int index, const uint8_t* first, size_t step) {
        const size_t offset = size_t(end - out.get());
        if (offset > UINT32_MAX)
            throw ERLECodecError("the RLE frame exceeds 4 GB");
        WriteLE32(out.get() + 4 + 4 * index, uint32_t(offset));
        end = PackBitsInto(first, count, step, end);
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
    const size_t size = size_t(end - out.get());
    if (size > UINT32_MAX)
        throw ERLECodecError("the RLE frame exceeds 4 GB");
    stream.WriteBuffer(out.get(), int64_t(size));
}

void PackBitsSegment(const uint8_t* pixels, size_t count, size_t step, TStream& stream) {
    const auto out = std::make_unique_for_overwrite<uint8_t[]>(PackBitsBound(count));
    const uint8_t* end = PackBitsInto(pixels, count, step, out.get());
    stream.WriteBuffer(out.get(), int64_t(end - out.get()));
}

} // namespace vistrel
