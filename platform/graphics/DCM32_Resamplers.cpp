/*
 * Stretches a source rectangle into a destination rectangle and samples single points, by nearest
 * pixel, linear blend, box average or a filter kernel. TCustomResampler::Resample does the
 * clipping and the unscaled copy, then hands each Stretch two axes: source size, destination size,
 * first destination pixel in use and how many follow. The Stretch methods work out the horizontal
 * source positions once, then go row by row, and the linear, averaging and kernel ones combine
 * source rows before columns. Stretching uses integer sums, with kernel weights in fixed point,
 * and the kernel stretch has an SSE2 and a plain form of the same arithmetic.
 */
#include "platform/graphics/DCM32_Resamplers.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/runtime/Rounding.h"

namespace vistrel {

namespace {

using i128 = __int128;

// floor(((2 l + 1) * sw) / (2 dw)): the nearest source pixel of destination pixel l.
int64_t NearestIndex(int64_t l, int64_t sw, int64_t dw) {
    // 128 bits keep the products from overflowing. With sw = 10 and dw = 4, pixels 0..3 read
    // source pixels 1, 3, 6 and 8; the result stays below sw because 2 l + 1 < 2 dw.
    return int64_t((i128(2) * l + 1) * sw / (i128(2) * dw));
}

// Two neighbouring source pixels to blend; I0 has the remaining weight, 256 - W.
struct TLinearTap {
    int64_t I0 = 0;
    int64_t I1 = 0;
    int W = 0;  // weight of I1 in 1/256
};

// The centre of destination pixel l lies at source position num / den, where whole numbers are
// pixel centres. Positions before the first or past the last centre use the edge pixel alone. With
// sw = 2 and dw = 4, the weights of source pixel 1 come out as 0, 64/256, 192/256 and then 1, the
// last as I0 = 1.
TLinearTap LinearTap(int64_t l, int64_t sw, int64_t dw) {
    i128 num = (i128(2) * l + 1) * sw - dw, den = i128(2) * dw;
    if (num <= 0) return {0, sw > 1 ? 1 : 0, 0};
    int64_t i0 = int64_t(num / den);
    int w = int((num % den * 256 + dw) / den);
    // Rounding can lift the fraction to a full pixel; it is carried into I0 so that W stays within
    // 0..255.
    if (w == 256) {
        ++i0;
        w = 0;
    }
    if (i0 >= sw - 1) return {sw - 1, sw - 1, 0};
    return {i0, i0 + 1, w};
}

// The same taps for a position given directly; size must be at least 1. For u = 2.25 the result is
// pixels 2 and 3 with W = 64.
TLinearTap LinearTapFloat(double u, int64_t size) {
    // Written as a negation so that NaN becomes 0 as well.
    if (!(u >= 0)) u = 0;
    if (u > double(size - 1)) u = double(size - 1);
    int64_t i0 = Floor(u);
    int w = Floor((u - double(i0)) * 256 + 0.5);
    if (w >= 256) {
        ++i0;
        w = 0;
    }
    if (i0 >= size - 1) return {size - 1, size - 1, 0};
    return {i0, i0 + 1, w};
}

uint32_t Lerp2(const uint8_t* c00, const uint8_t* c10, const uint8_t* c01, const uint8_t* c11, int wx, int wy,
               int ch) {
    uint32_t top = uint32_t(c00[ch]) * uint32_t(256 - wx) + uint32_t(c10[ch]) * uint32_t(wx);
    uint32_t bottom = uint32_t(c01[ch]) * uint32_t(256 - wx) + uint32_t(c11[ch]) * uint32_t(wx);
    // Both weights are in 1/256, so the sum carries 16 fraction bits and is rounded once, by
    // adding half of 65536. The largest sum, 255 * 65536 + 32768, fits in 32 bits.
    return (top * uint32_t(256 - wy) + bottom * uint32_t(wy) + 32768) >> 16;
}

// Blends the four bytes of a pixel independently and alike, alpha included; colours are not
// weighted by alpha.
TColor32 LinearPixel(const TColor32* p00, const TColor32* p10, const TColor32* p01, const TColor32* p11, int wx,
                     int wy) {
    auto b = [](const TColor32* p) { return reinterpret_cast<const uint8_t*>(p); };
    TColor32 out;
    auto* o = reinterpret_cast<uint8_t*>(&out);
    for (int ch = 0; ch < 4; ++ch) o[ch] = uint8_t(Lerp2(b(p00), b(p10), b(p01), b(p11), wx, wy, ch));
    return out;
}

} // namespace

// Cuts the work down to the visible part without changing the scale. The scale comes from the
// source rectangle clipped to its bitmap and from the whole dstRect, so a partial redraw gives the
// same pixels as a full one.
void TCustomResampler::Resample(TPlmBitmap32& dst, const TRect& dstRect, const TRect& dstClip,
                                const TPlmBitmap32& src, const TRect& srcRect) const {
    // Writing into the bitmap being read would feed finished pixels back into later ones, so a
    // bitmap drawn onto itself is read from a copy.
    if (&dst == &src) {
        TPlmBitmap32 copy(src);
        Resample(dst, dstRect, dstClip, copy, srcRect);
        return;
    }
    TRect s = IntersectRect(srcRect, src.BoundsRect());
    if (s.IsEmpty() || dstRect.IsEmpty()) return;
    TRect area = IntersectRect(IntersectRect(dstRect, dstClip), dst.BoundsRect());
    if (area.IsEmpty()) return;
    // First is how far the visible area starts inside dstRect: with dstRect.Left = -10, a width of
    // 100 and the clip at 0, First is 10 and Count at most 90.
    TAxis ax{s.Width(), dstRect.Width(), int64_t(area.Left) - dstRect.Left, area.Width()};
    TAxis ay{s.Height(), dstRect.Height(), int64_t(area.Top) - dstRect.Top, area.Height()};
    // At equal sizes the pixels are copied whichever resampler is in use. This matters for kernels
    // such as TMitchellKernel, which would soften the picture even without scaling.
    if (ax.Size == ax.DstSize && ay.Size == ay.DstSize) {
        for (int64_t y = 0; y < ay.Count; ++y)
            std::memcpy(dst.ScanLine(int(area.Top + y)) + area.Left,
                        src.ScanLine(int(s.Top + ay.First + y)) + s.Left + ax.First, size_t(ax.Count) * 4);
        return;
    }
    Stretch(dst, area.Left, area.Top, ax, ay, src, s);
}

// ---- nearest

void TNearestResampler::Stretch(TPlmBitmap32& dst, int dstX, int dstY, const TAxis& ax, const TAxis& ay,
                                const TPlmBitmap32& src, const TRect& s) const {
    // Source columns are the same for every row, so they are worked out once, as absolute columns
    // of src.
    std::vector<int> xi(size_t(ax.Count));
    for (int64_t i = 0; i < ax.Count; ++i) xi[size_t(i)] = int(s.Left + NearestIndex(ax.First + i, ax.Size, ax.DstSize));
    for (int64_t j = 0; j < ay.Count; ++j) {
        const TColor32* row = src.ScanLine(int(s.Top + NearestIndex(ay.First + j, ay.Size, ay.DstSize)));
        TColor32* out = dst.ScanLine(int(dstY + j)) + dstX;
        for (int64_t i = 0; i < ax.Count; ++i) out[i] = row[xi[size_t(i)]];
    }
}

// Whole coordinates are pixel centres, so x = 2.4 reads column 2 and x = 2.5 column 3. Positions
// outside read the edge pixel; src must not be empty.
TColor32 TNearestResampler::GetSampleFloat(const TPlmBitmap32& src, double x, double y) const {
    int ix = std::clamp(Floor(x + 0.5), 0, src.Width() - 1);
    int iy = std::clamp(Floor(y + 0.5), 0, src.Height() - 1);
    return src.ScanLine(iy)[ix];
}

// ---- linear

void TLinearResampler::Stretch(TPlmBitmap32& dst, int dstX, int dstY, const TAxis& ax, const TAxis& ay,
                               const TPlmBitmap32& src, const TRect& s) const {
    // Rows first: the two source rows are blended over the columns in use (exactly, in 16 bits),
    // then each destination pixel blends two of those columns; the sum is the same as blending
    // columns first.
    std::vector<TLinearTap> xt(size_t(ax.Count));
    for (int64_t i = 0; i < ax.Count; ++i) xt[size_t(i)] = LinearTap(ax.First + i, ax.Size, ax.DstSize);
    // Taps never move left as i grows, so the first and last ones bound the source columns needed.
    int64_t c0 = xt.front().I0, c1 = xt.back().I1 + 1;
    size_t n = size_t(c1 - c0) * 4;
    std::vector<uint16_t> rowMix(n);
    for (int64_t j = 0; j < ay.Count; ++j) {
        TLinearTap yt = LinearTap(ay.First + j, ay.Size, ay.DstSize);
        auto* r0 = reinterpret_cast<const uint8_t*>(src.ScanLine(int(s.Top + yt.I0)) + s.Left + c0);
        auto* r1 = reinterpret_cast<const uint8_t*>(src.ScanLine(int(s.Top + yt.I1)) + s.Left + c0);
        uint32_t w1 = uint32_t(yt.W), w0 = 256 - w1;
        // The weights add up to 256, so the largest value is 255 * 256 = 65280, which fits 16 bits
        // without rounding.
        for (size_t c = 0; c < n; ++c) rowMix[c] = uint16_t(r0[c] * w0 + r1[c] * w1);
        auto* out = reinterpret_cast<uint8_t*>(dst.ScanLine(int(dstY + j)) + dstX);
        for (int64_t i = 0; i < ax.Count; ++i, out += 4) {
            const TLinearTap& t = xt[size_t(i)];
            const uint16_t* a = rowMix.data() + size_t(t.I0 - c0) * 4;
            const uint16_t* b = rowMix.data() + size_t(t.I1 - c0) * 4;
            uint32_t v1 = uint32_t(t.W), v0 = 256 - v1;
            // The only rounding happens here. Columns of 100 and 200 are held as 25600 and 51200;
            // with t.W = 64 the sum is 125 * 65536, plus the half, and gives 125.
            for (int ch = 0; ch < 4; ++ch) out[ch] = uint8_t((a[ch] * v0 + b[ch] * v1 + 32768) >> 16);
        }
    }
}

TColor32 TLinearResampler::GetSampleFloat(const TPlmBitmap32& src, double x, double y) const {
    // At the last row or column both taps name the same pixel, so nothing past the edge is read.
    TLinearTap tx = LinearTapFloat(x, src.Width()), ty = LinearTapFloat(y, src.Height());
    const TColor32* r0 = src.ScanLine(int(ty.I0));
    const TColor32* r1 = src.ScanLine(int(ty.I1));
    return LinearPixel(r0 + tx.I0, r0 + tx.I1, r1 + tx.I0, r1 + tx.I1, tx.W, ty.W);
}

// ---- draft

void TDraftResampler::Stretch(TPlmBitmap32& dst, int dstX, int dstY, const TAxis& ax, const TAxis& ay,
                              const TPlmBitmap32& src, const TRect& s) const {
    // Averaging only helps where several source pixels fall on one destination pixel; with neither
    // axis shrinking, the linear blend is used instead.
    if (ax.DstSize >= ax.Size && ay.DstSize >= ay.Size) {
        TLinearResampler::Stretch(dst, dstX, dstY, ax, ay, src, s);
        return;
    }
    // Source pixels lo..hi - 1 belong to destination pixel l. Shrinking 10 to 4 gives 0..1, 2..4,
    // 5..6 and 7..9, with no gap or overlap. If this axis is enlarged while the other shrinks, the
    // range could be empty, so it is widened to one pixel, which also keeps the divisor n above 0.
    auto box = [](int64_t l, const TAxis& a, int64_t& lo, int64_t& hi) {
        lo = int64_t(i128(l) * a.Size / a.DstSize);
        hi = std::max(int64_t(i128(l + 1) * a.Size / a.DstSize), lo + 1);
        hi = std::min(hi, a.Size);
    };
    std::vector<int64_t> xlo(size_t(ax.Count)), xhi(size_t(ax.Count));
    for (int64_t i = 0; i < ax.Count; ++i) box(ax.First + i, ax, xlo[size_t(i)], xhi[size_t(i)]);
    int64_t c0 = xlo.front(), c1 = xhi.back();
    size_t n4 = size_t(c1 - c0) * 4;
    // One running total per channel of each source column in use, over the rows of the current
    // box. Each destination pixel then only adds up column totals.
    std::vector<uint64_t> sums(n4);
    for (int64_t j = 0; j < ay.Count; ++j) {
        int64_t ylo, yhi;
        box(ay.First + j, ay, ylo, yhi);
        // The totals belong to one destination row and must start again from 0.
        std::fill(sums.begin(), sums.end(), 0);
        for (int64_t y = ylo; y < yhi; ++y) {
            auto* p = reinterpret_cast<const uint8_t*>(src.ScanLine(int(s.Top + y)) + s.Left + c0);
            for (size_t c = 0; c < n4; ++c) sums[c] += p[c];
        }
        TColor32* out = dst.ScanLine(int(dstY + j)) + dstX;
        for (int64_t i = 0; i < ax.Count; ++i) {
            uint64_t acc[4] = {0, 0, 0, 0};
            for (int64_t x = xlo[size_t(i)]; x < xhi[size_t(i)]; ++x)
                for (int ch = 0; ch < 4; ++ch) acc[ch] += sums[size_t(x - c0) * 4 + size_t(ch)];
            uint64_t n = uint64_t(xhi[size_t(i)] - xlo[size_t(i)]) * uint64_t(yhi - ylo);
            auto* o = reinterpret_cast<uint8_t*>(out + i);
            // Adding n / 2 rounds to nearest: a sum of 7 over 4 pixels gives (7 + 2) / 4 = 2.
            for (int ch = 0; ch < 4; ++ch) o[ch] = uint8_t((acc[ch] + n / 2) / n);
        }
    }
}

// ---- kernels

double TCubicKernel::Filter(double x) const {
    double a = Coeff, t = std::fabs(x);
    if (t < 1) return ((a + 2) * t - (a + 3)) * t * t + 1;
    if (t < 2) return ((a * t - 5 * a) * t + 8 * a) * t - 4 * a;
    return 0;
}

// Unlike the cubic above, this gives 8/9 at 0 and 1/18 at distance 1, so it smooths a little even
// on pixel centres.
double TMitchellKernel::Filter(double x) const {
    constexpr double B = 1.0 / 3, C = 1.0 / 3;
    double t = std::fabs(x);
    if (t < 1) return ((12 - 9 * B - 6 * C) * t * t * t + (-18 + 12 * B + 6 * C) * t * t + (6 - 2 * B)) / 6;
    if (t < 2)
        return ((-B - 6 * C) * t * t * t + (6 * B + 30 * C) * t * t + (-12 * B - 48 * C) * t + (8 * B + 24 * C)) / 6;
    return 0;
}

// A null kernel is replaced by the cubic one. The table size is at least 1 because Phase divides
// by it.
TKernelResampler::TKernelResampler(std::unique_ptr<TCustomKernel> kernel, TKernelMode mode, int tableSize)
    : kernel_(kernel ? std::move(kernel) : std::make_unique<TCubicKernel>()), mode_(mode),
      tableSize_(std::max(tableSize, 1)) {}

// The kernel is cloned too, so the two resamplers share nothing.
std::unique_ptr<TCustomResampler> TKernelResampler::Clone() const {
    return std::make_unique<TKernelResampler>(kernel_->Clone(), mode_, tableSize_);
}

// In kmTableNearest mode the fraction of a position is rounded to a multiple of 1 / tableSize_:
// with 100 steps, 3.237 becomes 3.24. Other modes use the exact position.
double TKernelResampler::Phase(double u) const {
    if (mode_ != kmTableNearest) return u;
    double i = std::floor(u);
    return i + double(Round((u - i) * tableSize_)) / tableSize_;
}

namespace {

// With 14 fraction bits a weight of 1.0 is 16384, which leaves a signed 16-bit value room for
// weights up to just under 2 and for negative ones.
constexpr int WeightBits = 14;
constexpr int WeightOne = 1 << WeightBits;

// The taps of every destination pixel of one axis: a run of consecutive source pixels
// starting at Lo[i], Count[i] long, weights at Offset[i] in Weights.
struct TKernelAxis {
    // The first three vectors have one entry per destination pixel in use; Weights holds all the
    // runs one after another.
    std::vector<int64_t> Lo;
    std::vector<int32_t> Count;
    std::vector<size_t> Offset;
    std::vector<int16_t> Weights;
};

// Weights over source pixels for a position u with the kernel scaled by `scale` (<= 1),
// indices clamped to [0, size), normalised, converted to fixed point summing to WeightOne.
void KernelTaps(const TCustomKernel& k, double u, double scale, int64_t size, std::vector<double>& work,
                int64_t& lo, std::vector<int16_t>& out) {
    // When shrinking, the kernel is stretched to cover all source pixels that fall on the
    // destination pixel: Width 2 at scale 0.25 reaches 8 pixels to each side.
    double radius = k.Width() / scale;
    int64_t jlo = Ceil(u - radius), jhi = Floor(u + radius);
    lo = std::clamp<int64_t>(jlo, 0, size - 1);
    int64_t hi = std::clamp<int64_t>(jhi, 0, size - 1);
    work.assign(size_t(hi - lo + 1), 0.0);
    double sum = 0;
    for (int64_t j = jlo; j <= jhi; ++j) {
        double w = k.Filter((double(j) - u) * scale);
        // Taps beyond the picture add their weight to the edge pixel, as if that pixel went on
        // outwards. At u = 0 with radius 2, the taps -2, -1 and 0 all land on pixel 0.
        work[size_t(std::clamp(j, lo, hi) - lo)] += w;
        sum += w;
    }
    size_t start = out.size();
    // The negated test also catches a NaN sum, and the division below is kept away from zero.
    if (!(std::fabs(sum) > 1e-12)) {
        // degenerate kernel: nearest pixel
        int64_t near = std::clamp<int64_t>(Floor(u + 0.5), lo, hi);
        for (size_t i = 0; i < work.size(); ++i) out.push_back(int64_t(i) + lo == near ? WeightOne : 0);
        return;
    }
    int total = 0;
    size_t big = start;
    // Rounding each weight alone can miss the total of WeightOne, so the largest weight, the first
    // one on a tie, takes up the difference. Three equal weights round to 5461 each, 16383
    // together, and the first becomes 5462. Without this an evenly coloured area could change its
    // colour.
    for (size_t i = 0; i < work.size(); ++i) {
        int w = RoundInt(work[i] / sum * WeightOne);
        out.push_back(int16_t(std::clamp(w, -32768, 32767)));
        total += out.back();
        if (std::abs(out.back()) > std::abs(out[big])) big = out.size() - 1;
    }
    out[big] = int16_t(out[big] + (WeightOne - total));
}

// Computes the taps for each destination pixel in use on one axis. The position rounding comes in
// as a plain function, with its object passed through self.
TKernelAxis BuildAxis(const TCustomKernel& k, const TCustomResampler::TAxis& a, double (*phase)(const void*, double),
                      const void* self) {
    TKernelAxis ax;
    ax.Lo.resize(size_t(a.Count));
    ax.Count.resize(size_t(a.Count));
    ax.Offset.resize(size_t(a.Count));
    // Only shrinking widens the kernel; when enlarging it keeps its own width.
    double scale = a.DstSize < a.Size ? double(a.DstSize) / double(a.Size) : 1.0;
    std::vector<double> work;
    for (int64_t i = 0; i < a.Count; ++i) {
        int64_t l = a.First + i;
        // Centre of destination pixel l in source pixels: for Size 8, DstSize 4 and l = 1 this is
        // 1.5 * 2 - 0.5 = 2.5.
        double u = (double(l) + 0.5) * double(a.Size) / double(a.DstSize) - 0.5;
        u = phase(self, u);
        // Recorded before KernelTaps appends its weights; the growth of Weights afterwards gives
        // the count.
        ax.Offset[size_t(i)] = ax.Weights.size();
        KernelTaps(k, u, scale, a.Size, work, ax.Lo[size_t(i)], ax.Weights);
        ax.Count[size_t(i)] = int32_t(ax.Weights.size() - ax.Offset[size_t(i)]);
    }
    return ax;
}

// The vertical pass drops 8 of the 14 weight bits and leaves 6, so values lie at 64 times their
// size; the horizontal weights add 14 more. A flat 200 becomes 12800, then 200 * 2^20, and
// shifting by 20 returns 200.
constexpr int HorizontalShift = WeightBits + 6;

#if defined(__SSE2__)
// The SSE2 passes keep the columns of the vertical result in pairs (2m, 2m + 1) from an
// even first column, channels interleaved (a0 b0 a1 b1 a2 b2 a3 b3), so that the
// horizontal pass multiplies-and-adds two taps at a time straight from that buffer.
// Taps starting at an odd column get a leading zero weight, and every destination pixel
// of the axis gets the same number of pairs, padded with zero weights: adding products
// of 0 leaves every sum as it was.

// Vertical pass over `blocks` blocks of 4 columns (16 bytes); rows[2k], rows[2k + 1] go with
// weight pair w[k].
void VerticalPassPaired(const uint8_t* const* rows, const __m128i* w, int pairs, size_t blocks, __m128i* out) {
    // 128 is half of the 256 removed by the shift of 8.
    const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi32(128);
    for (size_t b = 0; b < blocks; ++b) {
        const size_t done = b * 16;
        __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
        for (int k = 0; k < pairs; ++k) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * k] + done));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * k + 1] + done));
            // Interleaving the two rows byte by byte puts each pair of vertically adjacent samples
            // side by side, so madd yields row x times the first weight plus row y times the
            // second. s0..s3 then hold the four channels of columns 0..3 of the block.
            const __m128i lo = _mm_unpacklo_epi8(x, y), hi = _mm_unpackhi_epi8(x, y);
            s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w[k]));
            s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), w[k]));
            s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w[k]));
            s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), w[k]));
        }
        s0 = _mm_srai_epi32(_mm_add_epi32(s0, round), 8);
        s1 = _mm_srai_epi32(_mm_add_epi32(s1, round), 8);
        s2 = _mm_srai_epi32(_mm_add_epi32(s2, round), 8);
        s3 = _mm_srai_epi32(_mm_add_epi32(s3, round), 8);
        // Reorders two columns into the interleaved layout the horizontal pass reads; the pack
        // also saturates to 16 bits, since kernels with negative weights can overshoot.
        out[2 * b] = _mm_packs_epi32(_mm_unpacklo_epi32(s0, s1), _mm_unpackhi_epi32(s0, s1));
        out[2 * b + 1] = _mm_packs_epi32(_mm_unpacklo_epi32(s2, s3), _mm_unpackhi_epi32(s2, s3));
    }
}

// The last columns, which do not fill a block, into column pairs first .. of the same layout.
void VerticalTailPaired(const uint8_t* const* rows, const int16_t* w, int taps, size_t firstColumn, size_t columns,
                        __m128i* out) {
    // firstColumn is a multiple of 4, so pairs start on even columns. For 7 columns the blocks
    // cover 0..3 and this loop makes pairs (4, 5) and (6, none), the missing column staying 0.
    for (size_t m = firstColumn / 2; 2 * m < columns; ++m) {
        int16_t v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (size_t j = 2 * m; j < std::min(2 * m + 2, columns); ++j)
            for (size_t ch = 0; ch < 4; ++ch) {
                int32_t acc = 0;
                for (int k = 0; k < taps; ++k) acc += int32_t(w[k]) * int32_t(rows[k][j * 4 + ch]);
                // Same rounding, shift and saturation as the block version, so the last columns do
                // not differ from the rest.
                v[ch * 2 + (j & 1)] = int16_t(std::clamp((acc + 128) >> 8, -32768, 32767));
            }
        out[m] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
    }
}

// Repeats the pair four times with a in the low half, matching the first sample of each
// interleaved pair. The casts through uint16_t stop a negative a from spreading its sign bits over
// b.
__m128i WeightPair(int16_t a, int16_t b) {
    return _mm_set1_epi32(int32_t(uint32_t(uint16_t(a)) | (uint32_t(uint16_t(b)) << 16)));
}

// Turns four 32-bit sums, one per channel, into one pixel.
TColor32 HorizontalPixel(__m128i acc) {
    // round, shift, clamp to 0..255 by saturating packs
    acc = _mm_srai_epi32(_mm_add_epi32(acc, _mm_set1_epi32(1 << (HorizontalShift - 1))), HorizontalShift);
    const __m128i packed = _mm_packs_epi32(acc, acc);
    return TColor32(_mm_cvtsi128_si32(_mm_packus_epi16(packed, packed)));
}

// The pair count is a template argument so that the inner loop has a constant length. It must be
// at least 1, as the sum starts from the first pair.
template <int Pairs>
void HorizontalPassFixed(const int32_t* start, const __m128i* w, const __m128i* cols, size_t count, TColor32* out) {
    for (size_t i = 0; i < count; ++i, w += Pairs) {
        const __m128i* p = cols + start[i];
        __m128i acc = _mm_madd_epi16(p[0], w[0]);
        for (int k = 1; k < Pairs; ++k) acc = _mm_add_epi32(acc, _mm_madd_epi16(p[k], w[k]));
        out[i] = HorizontalPixel(acc);
    }
}

// The same sums for pair counts without a fixed version.
void HorizontalPassAny(const int32_t* start, const __m128i* w, int pairs, const __m128i* cols, size_t count,
                       TColor32* out) {
    for (size_t i = 0; i < count; ++i, w += pairs) {
        const __m128i* p = cols + start[i];
        __m128i acc = _mm_setzero_si128();
        for (int k = 0; k < pairs; ++k) acc = _mm_add_epi32(acc, _mm_madd_epi16(p[k], w[k]));
        out[i] = HorizontalPixel(acc);
    }
}

// A vector in a std::vector (whose template argument drops the vector's attributes).
struct TVec {
    __m128i V;
};

// Horizontal taps as weight pairs over column pairs from the even column c0.
struct THorizontalPairs {
    // Even, and at or just below the smallest source column used.
    int64_t C0 = 0;
    int Pairs = 0;
    // Padding can reach beyond the last real column, and the pass loads those pairs too, so the
    // buffer must be at least this long.
    size_t PairColumns = 0;        // column pairs the buffer holds
    std::vector<int32_t> Start;   // first column pair per destination pixel
    std::vector<TVec> Weights;  // Pairs per destination pixel
};

THorizontalPairs PairHorizontal(const TKernelAxis& ax) {
    THorizontalPairs h;
    int64_t c0 = ax.Lo.front();
    for (int64_t lo : ax.Lo) c0 = std::min(c0, lo);
    // Rounding down to an even column cannot go below 0.
    h.C0 = c0 - (c0 & 1);
    const size_t n = ax.Lo.size();
    h.Start.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const int64_t rel = ax.Lo[i] - h.C0;
        // An odd start costs one leading zero. With rel = 3 and 4 taps, (1 + 4 + 1) / 2 = 3 pairs
        // are needed. The largest need is used for every pixel, so this loop has to finish before
        // Weights is sized.
        h.Pairs = std::max(h.Pairs, int((rel & 1) + ax.Count[i] + 1) / 2);
    }
    h.Weights.resize(n * size_t(h.Pairs));
    for (size_t i = 0; i < n; ++i) {
        const int64_t rel = ax.Lo[i] - h.C0;
        h.Start[i] = int32_t(rel / 2);
        h.PairColumns = std::max(h.PairColumns, size_t(rel / 2) + size_t(h.Pairs));
        // taps at columns 2 Start + t, t = 0 .. 2 Pairs - 1
        const int16_t* w = ax.Weights.data() + ax.Offset[i];
        // Weight for column t of the padded run, 0 outside the real taps. In the case of rel = 3
        // with 4 taps, Start is 1 and columns 2..7 get 0, w0, w1, w2, w3, 0.
        auto tap = [&](int64_t t) -> int16_t {
            const int64_t k = t - (rel & 1);
            return k >= 0 && k < ax.Count[i] ? w[k] : int16_t(0);
        };
        for (int k = 0; k < h.Pairs; ++k) h.Weights[i * size_t(h.Pairs) + size_t(k)].V = WeightPair(tap(2 * k), tap(2 * k + 1));
    }
    return h;
}
#endif
#if !defined(__SSE2__)
// Adds the weighted source rows into acc in 32 bits, then stores them with 6 fraction bits,
// saturated to 16 bits. Here n counts bytes, four per column.
void VerticalPass(const uint8_t* const* rows, const int16_t* w, int taps, size_t n, int32_t* acc, int16_t* out) {
    size_t done = 0;
    std::fill(acc + done, acc + n, 0);
    for (int k = 0; k < taps; ++k) {
        const uint8_t* r = rows[k];
        int32_t wk = w[k];
        for (size_t c = done; c < n; ++c) acc[c] += wk * int32_t(r[c]);
    }
    for (size_t c = done; c < n; ++c) out[c] = int16_t(std::clamp((acc[c] + 128) >> 8, -32768, 32767));
}

// Clamping to 0..255 is needed because negative kernel weights can push a sum outside that range
// near sharp edges.
uint32_t HorizontalPixel(int32_t a0, int32_t a1, int32_t a2, int32_t a3) {
    constexpr int half = 1 << (HorizontalShift - 1);
    auto px = [](int32_t a) { return uint32_t(std::clamp((a + half) >> HorizontalShift, 0, 255)); };
    return px(a0) | (px(a1) << 8) | (px(a2) << 16) | (px(a3) << 24);
}

// tmp starts at source column c0, so each run is found relative to it.
void HorizontalPass(const TKernelAxis& ax, int64_t c0, const int16_t* tmp, size_t count, TColor32* out) {
    for (size_t i = 0; i < count; ++i) {
        const int16_t* w = ax.Weights.data() + ax.Offset[i];
        const int16_t* p = tmp + size_t(ax.Lo[i] - c0) * 4;
        int32_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
        for (int32_t k = 0; k < ax.Count[i]; ++k, p += 4) {
            int32_t wk = w[k];
            a0 += wk * p[0];
            a1 += wk * p[1];
            a2 += wk * p[2];
            a3 += wk * p[3];
        }
        out[i] = HorizontalPixel(a0, a1, a2, a3);
    }
}
#endif

} // namespace

// Builds the taps of both axes once, then makes each destination row in two steps: the vertical
// pass reduces the source rows to one buffered row, and the horizontal pass turns that into
// pixels. Only columns some tap refers to are processed.
void TKernelResampler::Stretch(TPlmBitmap32& dst, int dstX, int dstY, const TAxis& ax, const TAxis& ay,
                               const TPlmBitmap32& src, const TRect& s) const {
    auto phase = [](const void* self, double u) { return static_cast<const TKernelResampler*>(self)->Phase(u); };
    TKernelAxis kx = BuildAxis(*kernel_, ax, phase, this);
    TKernelAxis ky = BuildAxis(*kernel_, ay, phase, this);
    // Finds the range c0..c1 - 1 of source columns that the horizontal taps touch.
    int64_t c0 = kx.Lo.front(), c1 = c0;
    for (size_t i = 0; i < kx.Lo.size(); ++i) {
        c0 = std::min(c0, kx.Lo[i]);
        c1 = std::max(c1, kx.Lo[i] + kx.Count[i]);
    }
    int32_t maxTaps = 1;
    for (int32_t t : ky.Count) maxTaps = std::max(maxTaps, t);
    // One slot more than the longest run, for the repeated row that completes an odd number of
    // taps.
    std::vector<const uint8_t*> rows(size_t(maxTaps) + 1);
    // Points rows at the source rows of destination row j, beginning at column first of the source
    // rectangle.
    auto fetchRows = [&](int64_t j, int64_t first) {
        for (int32_t k = 0; k < ky.Count[size_t(j)]; ++k)
            rows[size_t(k)] = reinterpret_cast<const uint8_t*>(src.ScanLine(int(s.Top + ky.Lo[size_t(j)] + k)) +
                                                                s.Left + first);
    };
#if defined(__SSE2__)
    const THorizontalPairs hp = PairHorizontal(kx);
    // Columns are counted from the even C0, which may lie one before c0. Only whole blocks of 4 go
    // through the 16-byte loads, so these do not read past the last column.
    const size_t columns = size_t(c1 - hp.C0), blocks = columns / 4;
    std::vector<TVec> cols(std::max(hp.PairColumns, (columns + 1) / 2));
    std::vector<TVec> wy(size_t(maxTaps + 1) / 2);
    for (int64_t j = 0; j < ay.Count; ++j) {
        const int taps = ky.Count[size_t(j)];
        const int16_t* w = ky.Weights.data() + ky.Offset[size_t(j)];
        fetchRows(j, hp.C0);
        // The pair loop loads both rows even when the second weight is 0, so the extra slot needs
        // a readable row.
        rows[size_t(taps)] = rows[size_t(taps) - 1];  // partner of an odd last tap, weight 0
        const int pairs = (taps + 1) / 2;
        for (int k = 0; k < pairs; ++k) wy[size_t(k)].V = WeightPair(w[2 * k], 2 * k + 1 < taps ? w[2 * k + 1] : 0);
        VerticalPassPaired(rows.data(), &wy[0].V, pairs, blocks, &cols[0].V);
        // Fills the pairs after the blocks; both passes must be done before the horizontal one
        // reads cols.
        VerticalTailPaired(rows.data(), w, taps, blocks * 4, columns, &cols[0].V);
        TColor32* out = dst.ScanLine(int(dstY + j)) + dstX;
        const size_t count = size_t(ax.Count);
        // All branches compute the same sums; the fixed versions only save loop overhead for short
        // kernels.
        switch (hp.Pairs) {
        case 1: HorizontalPassFixed<1>(hp.Start.data(), &hp.Weights[0].V, &cols[0].V, count, out); break;
        case 2: HorizontalPassFixed<2>(hp.Start.data(), &hp.Weights[0].V, &cols[0].V, count, out); break;
        case 3: HorizontalPassFixed<3>(hp.Start.data(), &hp.Weights[0].V, &cols[0].V, count, out); break;
        case 4: HorizontalPassFixed<4>(hp.Start.data(), &hp.Weights[0].V, &cols[0].V, count, out); break;
        case 5: HorizontalPassFixed<5>(hp.Start.data(), &hp.Weights[0].V, &cols[0].V, count, out); break;
        case 6: HorizontalPassFixed<6>(hp.Start.data(), &hp.Weights[0].V, &cols[0].V, count, out); break;
        default: HorizontalPassAny(hp.Start.data(), &hp.Weights[0].V, hp.Pairs, &cols[0].V, count, out); break;
        }
    }
#else
    size_t n = size_t(c1 - c0) * 4;
    std::vector<int32_t> acc(n);
    std::vector<int16_t> tmp(n);
    for (int64_t j = 0; j < ay.Count; ++j) {
        fetchRows(j, c0);
        VerticalPass(rows.data(), ky.Weights.data() + ky.Offset[size_t(j)], ky.Count[size_t(j)], n, acc.data(),
                     tmp.data());
        HorizontalPass(kx, c0, tmp.data(), size_t(ax.Count), dst.ScanLine(int(dstY + j)) + dstX);
    }
#endif
}

// Samples one point straight from the kernel, in floating point and without widening it for
// shrinking. At most 4 x 4 pixels take part, so of a kernel wider than 2 only the nearest taps
// count. src must not be empty.
TColor32 TKernelResampler::GetSampleFloat(const TPlmBitmap32& src, double x, double y) const {
    // four taps at most on each axis: the weights stay on the stack (a film box samples
    // millions of points)
    struct TTaps {
        int64_t Lo = 0;
        size_t Count = 0;
        double W[4] = {0, 0, 0, 0};
    };
    auto axis = [&](double u, int64_t size) {
        TTaps t;
        if (!std::isfinite(u)) u = 0;
        // Limiting the position keeps the conversion to an integer in range and changes no result:
        // at -2 and at size + 1 all four taps already fall on the edge pixel.
        u = Phase(std::clamp(u, -2.0, double(size) + 1));
        int64_t base = Floor(u);
        // Near an edge fewer than four pixels remain. With size 10 and u = 0.3 the taps are -1..2,
        // Lo is 0, Count is 3, and tap -1 adds its weight to pixel 0.
        t.Lo = std::clamp<int64_t>(base - 1, 0, size - 1);
        int64_t hi = std::clamp<int64_t>(base + 2, 0, size - 1);
        t.Count = size_t(hi - t.Lo + 1);
        double sum = 0;
        for (int64_t j = base - 1; j <= base + 2; ++j) {
            double v = kernel_->Filter(double(j) - u);
            t.W[size_t(std::clamp(j, t.Lo, hi) - t.Lo)] += v;
            sum += v;
        }
        // Dividing by the sum makes the weights total 1, so brightness is kept; a sum near 0 is
        // left alone to avoid the division.
        if (std::fabs(sum) > 1e-12)
            for (size_t i = 0; i < t.Count; ++i) t.W[i] /= sum;
        return t;
    };
    const TTaps tx = axis(x, src.Width());
    const TTaps ty = axis(y, src.Height());
    const int64_t xlo = tx.Lo, ylo = ty.Lo;
    const double* wx = tx.W;
    const double* wy = ty.W;
    double acc[4] = {0, 0, 0, 0};
    for (size_t j = 0; j < ty.Count; ++j) {
        const TColor32* row = src.ScanLine(int(ylo + int64_t(j)));
        for (size_t i = 0; i < tx.Count; ++i) {
            TColor32 c = row[xlo + int64_t(i)];
            double w = wx[i] * wy[j];
            for (int ch = 0; ch < 4; ++ch) acc[ch] += w * double((c >> (8 * ch)) & 0xFF);
        }
    }
    TColor32 out = 0;
    // Rounded first, then clamped, since negative weights can carry a channel below 0 or above
    // 255.
    for (int ch = 0; ch < 4; ++ch) out |= TColor32(std::clamp(RoundInt(acc[ch]), 0, 255)) << (8 * ch);
    return out;
}

// Makes a new resampler owned by the caller. Types without a case of their own get the cubic
// kernel with positions rounded to 1/100 of a pixel.
std::unique_ptr<TCustomResampler> CreateResampler(TMagnificationType type) {
    switch (type) {
    case mftNONE: return std::make_unique<TNearestResampler>();
    case mftBILINEAR: return std::make_unique<TLinearResampler>();
    case mftREPLICATE: return std::make_unique<TKernelResampler>(std::make_unique<TMitchellKernel>());
    default: return std::make_unique<TKernelResampler>(std::make_unique<TCubicKernel>(), kmTableNearest, 100);
    }
}

} // namespace vistrel
