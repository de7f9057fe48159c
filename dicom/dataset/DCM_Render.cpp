#include "dicom/dataset/DCM_Render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include <emmintrin.h>

#include "dicom/dataset/DicomFloatSamples.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/DCM32.h"
#include "platform/runtime/Rounding.h"

namespace vistrel {

namespace {

// ---- targets: one pointer per row, pixels written in place -------------------------

struct Target32 {
    using Cell = TColor32;
    static constexpr int Cells = 1;  // cells per pixel
    TPlmBitmap32& Bitmap;
    void Size(int w, int h) { Bitmap.SetSize(w, h); }
    Cell* Row(int y) { return Bitmap.ScanLine(y); }
    static void Put(Cell* p, TColor32 c) { *p = c; }
};

struct Target24 {
    using Cell = uint8_t;
    static constexpr int Cells = 3;
    TBitmap& Bitmap;
    void Size(int w, int h) { Bitmap.SetSize(w, h); }
    Cell* Row(int y) { return Bitmap.ScanLine(y); }
    static void Put(Cell* p, TColor32 c) {
        p[0] = BlueComponent(c);
        p[1] = GreenComponent(c);
        p[2] = RedComponent(c);
    }
};

// ---- the walk ------------------------------------------------------------------------

// Source sample k of every displayed pixel: row i of the displayed grid starts at the
// first sample (0 turns), the last (2), sample Columns - 1 - i (1) or (Rows - 1) *
// Columns + i (3), and steps by +1, -1, +Columns or -Columns; flips only choose where
// the pixel is written. pixel(k) gives the colour of source sample k; `source` and
// `bytes` (per sample k) let the turned walks fetch their rows ahead. The turned walks
// colour runs of samples: run(k, n, step, out) sets out[i] = pixel(k + i * step) for
// i < n, step being 1 or -1.
template <class Target, class Pixel, class Run>
void WalkRuns(Target& target, int columns, int rows, const TRenderView& view, const uint8_t* source, int bytes,
              Pixel&& pixel, Run&& run) {
    using Cell = typename Target::Cell;
    const int64_t c = columns, r = rows;
    const bool sideways = view.Rotation == 1 || view.Rotation == 3;
    const int wt = sideways ? rows : columns;
    const int ht = sideways ? columns : rows;
    target.Size(wt, ht);
    const ptrdiff_t colStep = view.FlipHorizontal ? -Target::Cells : Target::Cells;
    auto rowStart = [&](int i) {
        Cell* row = target.Row(view.FlipVertical ? ht - 1 - i : i);
        return view.FlipHorizontal ? row + ptrdiff_t(wt - 1) * Target::Cells : row;
    };
    if (!sideways) {
        const int64_t step = view.Rotation == 2 ? -1 : 1;
        int64_t k = view.Rotation == 2 ? c * r - 1 : 0;
        for (int i = 0; i < ht; ++i) {
            Cell* d = rowStart(i);
            if (step == 1 && colStep == Target::Cells) {
                for (int j = 0; j < wt; ++j) Target::Put(d + ptrdiff_t(j) * Target::Cells, pixel(k + j));
                k += wt;
            } else {
                for (int j = 0; j < wt; ++j, k += step, d += colStep) Target::Put(d, pixel(k));
            }
        }
        return;
    }
    // Tiles of the displayed grid: each column of a tile is a run of neighbouring samples
    // of one source row (fetched a few rows ahead, since the rows lie far apart), coloured
    // into a row of a small buffer; the buffer is then written out turned, row by row.
    constexpr int kTileI = 128, kTileJ = 64;  // displayed rows and columns of a tile
    constexpr int kAhead = 8;
    const int64_t di = view.Rotation == 1 ? -1 : 1;
    const int64_t dj = view.Rotation == 1 ? c : -c;
    const int64_t k00 = view.Rotation == 1 ? c - 1 : (r - 1) * c;
    std::vector<TColor32> tile(size_t(kTileI) * kTileJ);  // tile[jj * kTileII + ii]: displayed (ii, jj)
    for (int i0 = 0; i0 < ht; i0 += kTileI) {
        const int ni = std::min(kTileI, ht - i0);
        for (int j0 = 0; j0 < wt; j0 += kTileJ) {
            const int nj = std::min(kTileJ, wt - j0);
            int64_t k0 = k00 + i0 * di + j0 * dj;
            for (int jj = 0; jj < nj; ++jj, k0 += dj) {
                if (jj + kAhead < nj) {
                    const int64_t ahead = k0 + kAhead * dj;
                    const int64_t lo = di < 0 ? ahead - (ni - 1) : ahead;
                    for (int64_t off = 0; off < int64_t(ni) * bytes; off += 64)
                        __builtin_prefetch(source + lo * bytes + off);
                }
                run(k0, ni, di, tile.data() + jj * kTileI);
            }
            int ii = 0;
            if constexpr (Target::Cells == 1) {
                // Four by four: four buffer rows transposed into four displayed rows.
                const int nj4 = nj & ~3;
                for (; ii + 4 <= ni; ii += 4) {
                    Cell* d[4];
                    for (int m = 0; m < 4; ++m) d[m] = rowStart(i0 + ii + m) + ptrdiff_t(j0) * colStep;
                    for (int jj = 0; jj < nj4; jj += 4) {
                        const TColor32* t = tile.data() + jj * kTileI + ii;
                        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
                        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + kTileI));
                        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 2 * kTileI));
                        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 3 * kTileI));
                        const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
                        const __m128i ef0 = _mm_unpacklo_epi32(e, f), ef1 = _mm_unpackhi_epi32(e, f);
                        __m128i out[4] = {_mm_unpacklo_epi64(ab0, ef0), _mm_unpackhi_epi64(ab0, ef0),
                                          _mm_unpacklo_epi64(ab1, ef1), _mm_unpackhi_epi64(ab1, ef1)};
                        for (int m = 0; m < 4; ++m) {
                            if (colStep < 0)
                                _mm_storeu_si128(reinterpret_cast<__m128i*>(d[m] - jj - 3),
                                                 _mm_shuffle_epi32(out[m], _MM_SHUFFLE(0, 1, 2, 3)));
                            else
                                _mm_storeu_si128(reinterpret_cast<__m128i*>(d[m] + jj), out[m]);
                        }
                    }
                    for (int m = 0; m < 4; ++m) {
                        Cell* p = d[m] + ptrdiff_t(nj4) * colStep;
                        for (int jj = nj4; jj < nj; ++jj, p += colStep) Target::Put(p, tile[size_t(jj * kTileI + ii + m)]);
                    }
                }
            }
            for (; ii < ni; ++ii) {
                Cell* d = rowStart(i0 + ii) + ptrdiff_t(j0) * colStep;
                for (int jj = 0; jj < nj; ++jj, d += colStep) Target::Put(d, tile[size_t(jj * kTileI + ii)]);
            }
        }
    }
}

template <class Target, class Pixel>
void Walk(Target& target, int columns, int rows, const TRenderView& view, const uint8_t* source, int bytes,
          Pixel&& pixel) {
    WalkRuns(target, columns, rows, view, source, bytes, pixel, [&](int64_t k, int n, int64_t step, TColor32* out) {
        if (step < 0)
            for (int i = 0; i < n; ++i) out[i] = pixel(k - i);
        else
            for (int i = 0; i < n; ++i) out[i] = pixel(k + i);
    });
}

// ---- palettes --------------------------------------------------------------------------

const TRenderPalette* PaletteAt(std::span<const TRenderPalette> palettes, int column, int row) {
    for (size_t n = palettes.size(); n-- > 0;) {
        const TRect& g = palettes[n].Region;
        if (g.Left == g.Right || g.Top == g.Bottom) return &palettes[n];
        if (column >= g.Left && column <= g.Right && row >= g.Top && row <= g.Bottom) return &palettes[n];
    }
    return nullptr;
}

uint8_t Lookup(std::span<const uint8_t> table, uint8_t v) { return v < table.size() ? table[v] : v; }

TColor32 PaletteColour(const TRenderPalette* p, uint8_t r, uint8_t g, uint8_t b) {
    if (!p) return Color32(r, g, b);
    return Color32(Lookup(p->Red, r), Lookup(p->Green, g), Lookup(p->Blue, b));
}

// Palette colour of a grey at source sample k.
struct PaletteGrey {
    std::span<const TRenderPalette> Palettes;
    int64_t Columns;
    TColor32 operator()(int64_t k, uint8_t g) const {
        return PaletteColour(PaletteAt(Palettes, int(k % Columns), int(k / Columns)), g, g, g);
    }
};

constexpr TColor32 GreyColour(uint8_t g) { return 0xFF000000u | (TColor32(g) * 0x010101u); }

// ---- samples ---------------------------------------------------------------------------

template <typename T>
T Load(const uint8_t* data, int64_t k) {
    T v;
    std::memcpy(&v, data + k * int64_t(sizeof(T)), sizeof(T));
    return v;
}

int SampleBytes(TSampleKind kind) {
    switch (kind) {
    case TSampleKind::Unsigned8: return 1;
    case TSampleKind::Signed16:
    case TSampleKind::Unsigned16: return 2;
    default: return 4;
    }
}

// Stored range of an integer frame, or the truncated range of a float frame.
void ScanRange(TSampleKind kind, const uint8_t* data, int64_t count, double& lo, double& hi) {
    lo = std::numeric_limits<double>::infinity();
    hi = -lo;
    auto take = [&](double v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    };
    for (int64_t k = 0; k < count; ++k) {
        switch (kind) {
        case TSampleKind::Unsigned8: take(data[k]); break;
        case TSampleKind::Signed16: take(Load<int16_t>(data, k)); break;
        case TSampleKind::Unsigned16: take(Load<uint16_t>(data, k)); break;
        case TSampleKind::Signed32: take(Load<int32_t>(data, k)); break;
        case TSampleKind::Unsigned32: take(Load<uint32_t>(data, k)); break;
        case TSampleKind::Float32: {
            const float f = Load<float>(data, k);
            if (!std::isnan(f)) take(double(Trunc(f)));
            break;
        }
        }
    }
    if (lo > hi) lo = hi = 0;
}

// The float modality values of `count` words, a block at a time, to `take`.
template <class Take>
void ForWordFloats(const TMonochromeRender& r, const uint8_t* words, int64_t count, Take&& take) {
    float block[1024];
    for (int64_t k = 0; k < count; k += 1024) {
        const int64_t n = std::min<int64_t>(1024, count - k);
        WordsToFloats(words + 2 * k, n, r.WordsSigned, r.RescaleSlope, r.RescaleIntercept,
                      reinterpret_cast<uint8_t*>(block));
        for (int64_t i = 0; i < n; ++i) take(block[i]);
    }
}

// The automatic window: the range of the samples in modality units, centre at its
// lower end plus half the width (integer division).
void AutomaticWindow(const TMonochromeRender& r, const TRenderFrame& f, int& centre, int& width) {
    double lo, hi;
    if (r.FloatWords) {
        // the truncated range of the modality values, as ScanRange takes float samples
        lo = std::numeric_limits<double>::infinity();
        hi = -lo;
        ForWordFloats(r, f.Data, int64_t(r.Columns) * r.Rows, [&](float v) {
            if (std::isnan(v)) return;
            lo = std::min(lo, double(Trunc(v)));
            hi = std::max(hi, double(Trunc(v)));
        });
        if (lo > hi) lo = hi = 0;
    } else {
        ScanRange(r.Kind, f.Data, int64_t(r.Columns) * r.Rows, lo, hi);
    }
    if (r.Kind != TSampleKind::Float32) {
        lo = lo * r.RescaleSlope + r.RescaleIntercept;
        hi = hi * r.RescaleSlope + r.RescaleIntercept;
        if (lo > hi) std::swap(lo, hi);
    }
    // Trunc saturates (NaN gives 0), so the ends may come out of order; the width then
    // saturates at the int range, and low + width / 2 stays between the ends.
    int64_t low = Trunc(lo), high = Trunc(hi);
    if (low > high) std::swap(low, high);
    int64_t span;
    if (__builtin_sub_overflow(high, low, &span)) span = std::numeric_limits<int64_t>::max();
    width = ClampToInt(span);
    centre = ClampToInt(low + width / 2);
}

// ---- integer samples: one grey per possible value -----------------------------------

// Window limits in stored values (c, h, low, high and the single-float factor).
struct StoredWindow {
    int64_t Low = 0, High = 0;
    float Factor = 0;
};

constexpr int64_t kLimit = int64_t(1) << 40;  // far beyond any sample, free of overflow

bool MakeStoredWindow(const TMonochromeRender& r, StoredWindow& w) {
    const double m = r.RescaleSlope, b = r.RescaleIntercept;
    const int64_t c = std::clamp(Trunc((r.WindowCenter - b) / m), -kLimit, kLimit);
    const int64_t half = std::clamp(Trunc(r.WindowWidth / m / 2), -kLimit, kLimit);
    const int64_t h = half < 0 ? -half : half;
    if (2 * h == 0) return false;
    w.Low = c - h;
    w.High = c + h;
    w.Factor = float(255.0 / double(2 * h));
    return true;
}

// grey[v - first] for every value v of first .. first + count - 1.
void FillGreyTable(const StoredWindow& w, bool invert, int64_t first, int64_t count, uint8_t* grey) {
    const uint8_t below = invert ? 255 : 0, above = invert ? 0 : 255, flip = invert ? 255 : 0;
    const int64_t end = first + count;
    const int64_t lo = std::clamp(w.Low, first, end), hi = std::clamp(w.High + 1, lo, end);
    std::fill(grey, grey + (lo - first), below);
    const double factor = w.Factor;
    for (int64_t v = lo; v < hi; ++v) {
        // Low <= v <= High bounds the product to 0 .. 255 (and a hair), so the cast is defined.
        const int g = std::min(255, static_cast<int>(factor * double(v - w.Low)));
        grey[v - first] = uint8_t(g ^ flip);
    }
    std::fill(grey + (hi - first), grey + count, above);
}

// The tables of the last window drawn on this thread, kept until the window changes.
class GreyTables {
public:
    // grey[v] and colour[v] for v in first .. first + count - 1 (pointers offset by first).
    const uint8_t* Grey(const StoredWindow& w, bool invert, int64_t first, int64_t count) {
        Select(w, invert, first, count);
        return grey_.data() - first;
    }
    const TColor32* Colours(const StoredWindow& w, bool invert, int64_t first, int64_t count) {
        Select(w, invert, first, count);
        if (colours_.empty()) {
            colours_.resize(grey_.size());
            for (size_t i = 0; i < grey_.size(); ++i) colours_[i] = GreyColour(grey_[i]);
        }
        return colours_.data() - first;
    }

private:
    void Select(const StoredWindow& w, bool invert, int64_t first, int64_t count) {
        if (valid_ && w.Low == low_ && w.High == high_ && w.Factor == factor_ && invert == invert_ &&
            first == first_ && count == count_)
            return;
        grey_.resize(size_t(count));
        FillGreyTable(w, invert, first, count, grey_.data());
        colours_.clear();
        valid_ = true;
        low_ = w.Low, high_ = w.High, factor_ = w.Factor, invert_ = invert, first_ = first, count_ = count;
    }

    bool valid_ = false;
    int64_t low_ = 0, high_ = 0, first_ = 0, count_ = 0;
    float factor_ = 0;
    bool invert_ = false;
    std::vector<uint8_t> grey_;
    std::vector<TColor32> colours_;
};

// ---- float samples ------------------------------------------------------------------------

struct FloatWindow {
    float Low = 0, High = 0, Factor = 0;
    bool Invert = false;
    // Written as selects so that rows vectorise.
    uint8_t operator()(float v) const {
        const bool inside = v >= Low && v <= High;  // false for NaN
        // Low <= v <= High bounds the product to 0 .. 255 (and a hair).
        const float x = Factor * ((inside ? v : Low) - Low);
        int g = std::min(255, static_cast<int>(x));
        g = inside ? g : v > High ? 255 : 0;
        return uint8_t(Invert ? 255 - g : g);
    }
};

// Four float samples into four grey pixels by the same selects as FloatWindow (the
// minimum before the cut equals the one after it, the value being at most a hair above 255).
struct FloatQuad {
    explicit FloatQuad(const FloatWindow& w)
        : low(_mm_set1_ps(w.Low)), high(_mm_set1_ps(w.High)), factor(_mm_set1_ps(w.Factor)),
          flip(_mm_set1_epi32(w.Invert ? 255 : 0)) {}
    __m128i operator()(const uint8_t* p) const {
        const __m128 v = _mm_loadu_ps(reinterpret_cast<const float*>(p));
        const __m128 inside = _mm_and_ps(_mm_cmpge_ps(v, low), _mm_cmple_ps(v, high));
        const __m128 above = _mm_cmpgt_ps(v, high);
        const __m128 t = _mm_or_ps(_mm_and_ps(inside, v), _mm_andnot_ps(inside, low));
        const __m128i g = _mm_cvttps_epi32(_mm_min_ps(_mm_mul_ps(factor, _mm_sub_ps(t, low)), _mm_set1_ps(255.0f)));
        __m128i grey = _mm_or_si128(_mm_and_si128(_mm_castps_si128(inside), g),
                                    _mm_and_si128(_mm_castps_si128(above), _mm_set1_epi32(255)));
        grey = _mm_xor_si128(grey, flip);
        const __m128i rgb = _mm_or_si128(_mm_or_si128(grey, _mm_slli_epi32(grey, 8)), _mm_slli_epi32(grey, 16));
        return _mm_or_si128(rgb, _mm_set1_epi32(int(0xFF000000u)));
    }
    __m128 low, high, factor;
    __m128i flip;
};

// One row of float samples into grey pixels, four at a time.
void FloatRow(const FloatWindow& w, const uint8_t* source, TColor32* out, int count) {
    const FloatQuad quad(w);
    int j = 0;
    for (; j + 4 <= count; j += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), quad(source + j * 4));
    for (; j < count; ++j) out[j] = GreyColour(w(Load<float>(source, j)));
}

// Float frames turned a quarter: blocks of four samples from four source rows coloured
// in registers and transposed into four displayed rows, tile by tile, the next tile's
// source rows fetched while the current one is drawn.
void FloatTurned(const FloatWindow& w, const uint8_t* source, int columns, int rows, const TRenderView& view,
                 Target32& target) {
    const FloatQuad quad(w);
    const int64_t c = columns, r = rows;
    const int wt = rows, ht = columns;
    target.Size(wt, ht);
    const bool one = view.Rotation == 1;
    const int64_t di = one ? -1 : 1;
    const int64_t dj = one ? c : -c;
    const int64_t k00 = one ? c - 1 : (r - 1) * c;
    const ptrdiff_t colStep = view.FlipHorizontal ? -1 : 1;
    auto rowStart = [&](int i) {
        TColor32* row = target.Row(view.FlipVertical ? ht - 1 - i : i);
        return view.FlipHorizontal ? row + ptrdiff_t(wt - 1) : row;
    };
    auto pixel = [&](int64_t k) { return GreyColour(w(Load<float>(source, k))); };
    constexpr int kTileI = 128, kTileJ = 64;  // displayed rows and columns of a tile
    for (int i0 = 0; i0 < ht; i0 += kTileI) {
        const int ni = std::min(kTileI, ht - i0);
        // lowest sample of the tile's run in displayed column j
        const int64_t lowest = k00 + int64_t(one ? i0 + ni - 1 : i0) * di;
        for (int j0 = 0; j0 < wt; j0 += kTileJ) {
            const int nj = std::min(kTileJ, wt - j0), nj4 = nj & ~3;
            const int next = std::min(kTileJ, wt - j0 - nj);  // columns of the next tile
            const int perGroup = std::max(1, (next + (ni >> 2) - 1) / std::max(1, ni >> 2));
            int ii = 0;
            for (; ii + 4 <= ni; ii += 4) {
                for (int p = (ii >> 2) * perGroup, e = std::min(next, p + perGroup); p < e; ++p) {
                    const uint8_t* q = source + (lowest + int64_t(j0 + nj + p) * dj) * 4;
                    for (int off = 0; off < ni * 4; off += 64) __builtin_prefetch(q + off);
                }
                TColor32* d[4];
                for (int m = 0; m < 4; ++m) d[m] = rowStart(i0 + ii + m) + ptrdiff_t(j0) * colStep;
                // lane l of a block is displayed row ii + 3 - l (turn 1) or ii + l (turn 3)
                int64_t k = k00 + int64_t(i0 + ii + (one ? 3 : 0)) * di + int64_t(j0) * dj;
                int jj = 0;
                for (; jj < nj4; jj += 4, k += 4 * dj) {
                    const __m128i a = quad(source + k * 4), b = quad(source + (k + dj) * 4);
                    const __m128i e = quad(source + (k + 2 * dj) * 4), f = quad(source + (k + 3 * dj) * 4);
                    const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
                    const __m128i ef0 = _mm_unpacklo_epi32(e, f), ef1 = _mm_unpackhi_epi32(e, f);
                    const __m128i out[4] = {_mm_unpacklo_epi64(ab0, ef0), _mm_unpackhi_epi64(ab0, ef0),
                                            _mm_unpacklo_epi64(ab1, ef1), _mm_unpackhi_epi64(ab1, ef1)};
                    for (int l = 0; l < 4; ++l) {
                        TColor32* o = d[one ? 3 - l : l];
                        if (colStep < 0)
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(o - jj - 3),
                                             _mm_shuffle_epi32(out[l], _MM_SHUFFLE(0, 1, 2, 3)));
                        else
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + jj), out[l]);
                    }
                }
                for (; jj < nj; ++jj)
                    for (int m = 0; m < 4; ++m)
                        d[m][ptrdiff_t(jj) * colStep] = pixel(k00 + int64_t(i0 + ii + m) * di + int64_t(j0 + jj) * dj);
            }
            for (; ii < ni; ++ii) {
                TColor32* o = rowStart(i0 + ii) + ptrdiff_t(j0) * colStep;
                for (int jj = 0; jj < nj; ++jj)
                    o[ptrdiff_t(jj) * colStep] = pixel(k00 + int64_t(i0 + ii) * di + int64_t(j0 + jj) * dj);
            }
        }
    }
}

// The grey of every 16-bit word's float modality value under the last window drawn on
// this thread, indexed by the word's bits; the values are kept until the rescale changes.
class WordFloatTables {
public:
    const TColor32* Colours(const TMonochromeRender& r, const FloatWindow& w) {
        Select(r, w);
        if (colours_.empty()) {
            colours_.resize(kWords);
            FloatRow(w, reinterpret_cast<const uint8_t*>(values_.data()), colours_.data(), int(kWords));
        }
        return colours_.data();
    }
    const uint8_t* Grey(const TMonochromeRender& r, const FloatWindow& w) {
        Select(r, w);
        if (grey_.empty()) {
            grey_.resize(kWords);
            for (size_t i = 0; i < kWords; ++i) grey_[i] = w(values_[i]);
        }
        return grey_.data();
    }

private:
    static constexpr size_t kWords = 65536;

    void Select(const TMonochromeRender& r, const FloatWindow& w) {
        const double rescale[2] = {r.RescaleSlope, r.RescaleIntercept};
        if (values_.empty() || signed_ != r.WordsSigned || std::memcmp(rescale, rescale_, sizeof rescale) != 0) {
            std::vector<uint8_t> words(2 * kWords);
            for (size_t i = 0; i < kWords; ++i) words[2 * i] = uint8_t(i), words[2 * i + 1] = uint8_t(i >> 8);
            values_.resize(kWords);
            WordsToFloats(words.data(), int64_t(kWords), r.WordsSigned, r.RescaleSlope, r.RescaleIntercept,
                          reinterpret_cast<uint8_t*>(values_.data()));
            signed_ = r.WordsSigned;
            std::memcpy(rescale_, rescale, sizeof rescale);
            colours_.clear(), grey_.clear();
        }
        const float window[3] = {w.Low, w.High, w.Factor};
        if (invert_ != w.Invert || std::memcmp(window, window_, sizeof window) != 0) {
            invert_ = w.Invert;
            std::memcpy(window_, window, sizeof window);
            colours_.clear(), grey_.clear();
        }
    }

    bool signed_ = false, invert_ = false;
    double rescale_[2] = {};
    float window_[3] = {};
    std::vector<float> values_;
    std::vector<TColor32> colours_;
    std::vector<uint8_t> grey_;
};

template <class Target>
TRenderStatus RenderFloat(TMonochromeRender& r, Target& target) {
    const float half = float(r.WindowWidth) / 2.0f;
    FloatWindow w;
    w.Low = float(r.WindowCenter) - half;
    w.High = float(r.WindowCenter) + half;
    const float span = w.High - w.Low;
    if (span == 0 || std::isnan(span)) return TRenderStatus::EmptyWindow;
    w.Factor = 255.0f / span;
    w.Invert = r.Invert;

    if (r.FloatWords) {
        // words through the grey of their value: no float copy of the frame is made
        thread_local WordFloatTables tables;
        const uint8_t* words = r.Frame.Data;
        if (r.View.Palettes.empty()) {
            const TColor32* colour = tables.Colours(r, w);
            Walk(target, r.Columns, r.Rows, r.View, words, 2, [&](int64_t k) { return colour[Load<uint16_t>(words, k)]; });
        } else {
            const uint8_t* grey = tables.Grey(r, w);
            const PaletteGrey colour{r.View.Palettes, r.Columns};
            Walk(target, r.Columns, r.Rows, r.View, words, 2,
                 [&](int64_t k) { return colour(k, grey[Load<uint16_t>(words, k)]); });
        }
        return TRenderStatus::Drawn;
    }

    const uint8_t* s = r.Frame.Data;
    if constexpr (std::is_same_v<Target, Target32>) {
        // float frames shown upright, the common case, row by row
        if (r.Kind == TSampleKind::Float32 && r.Rule == TRenderRule::Plain && r.View.Palettes.empty() &&
            r.View.Rotation == 0 && !r.View.FlipHorizontal) {
            target.Size(r.Columns, r.Rows);
            for (int i = 0; i < r.Rows; ++i)
                FloatRow(w, s + int64_t(i) * r.Columns * 4, target.Row(r.View.FlipVertical ? r.Rows - 1 - i : i),
                         r.Columns);
            return TRenderStatus::Drawn;
        }
        if (r.Kind == TSampleKind::Float32 && r.Rule == TRenderRule::Plain && r.View.Palettes.empty() &&
            (r.View.Rotation == 1 || r.View.Rotation == 3)) {
            FloatTurned(w, s, r.Columns, r.Rows, r.View, target);
            return TRenderStatus::Drawn;
        }
    }
    if (r.Kind == TSampleKind::Float32 && r.Rule == TRenderRule::Plain && r.View.Palettes.empty()) {
        // turned runs four samples at a time as well
        WalkRuns(
            target, r.Columns, r.Rows, r.View, s, 4, [&, w](int64_t k) { return GreyColour(w(Load<float>(s, k))); },
            [&](int64_t k, int n, int64_t step, TColor32* out) {
                if (step < 0) {
                    FloatRow(w, s + (k - n + 1) * 4, out, n);
                    std::reverse(out, out + n);
                } else {
                    FloatRow(w, s + k * 4, out, n);
                }
            });
        return TRenderStatus::Drawn;
    }
    const uint8_t* o = r.Other.Data;
    const double m = r.RescaleSlope, b = r.RescaleIntercept;
    const double wo = r.BlendPercent / 100.0, ws = (100 - r.BlendPercent) / 100.0;
    auto draw = [&](auto&& sample) {
        if (r.View.Palettes.empty()) {
            Walk(target, r.Columns, r.Rows, r.View, s, 4, [&, w](int64_t k) { return GreyColour(w(sample(k))); });
        } else {
            const PaletteGrey colour{r.View.Palettes, r.Columns};
            Walk(target, r.Columns, r.Rows, r.View, s, 4, [&](int64_t k) { return colour(k, w(sample(k))); });
        }
    };
    // The sample kind and the rule are fixed before the walk, not per pixel.
    auto withRule = [&](auto&& value) {
        switch (r.Rule) {
        case TRenderRule::Subtract: draw([&](int64_t k) { return float(value(s, k) - value(o, k)); }); break;
        case TRenderRule::Blend: draw([&](int64_t k) { return float(wo * value(o, k) + ws * value(s, k)); }); break;
        default: draw([&](int64_t k) { return value(s, k); }); break;
        }
    };
    switch (r.Kind) {
    case TSampleKind::Signed32:
        withRule([&](const uint8_t* d, int64_t k) { return float(Load<int32_t>(d, k) * m + b); });
        break;
    case TSampleKind::Unsigned32:
        withRule([&](const uint8_t* d, int64_t k) { return float(Load<uint32_t>(d, k) * m + b); });
        break;
    default: withRule([&](const uint8_t* d, int64_t k) { return Load<float>(d, k); }); break;
    }
    return TRenderStatus::Drawn;
}

template <class Target>
TRenderStatus RenderInteger(TMonochromeRender& r, Target& target) {
    StoredWindow w;
    if (!MakeStoredWindow(r, w)) return TRenderStatus::EmptyWindow;

    // The values v can take, by sample kind and rule.
    const bool sub = r.Rule == TRenderRule::Subtract;
    int64_t first = 0, count = 0;
    switch (r.Kind) {
    case TSampleKind::Unsigned8: first = sub ? -255 : 0; count = sub ? 511 : 256; break;
    case TSampleKind::Signed16: first = -32768; count = 65536; break;
    default: first = sub ? -65535 : 0; count = sub ? 131071 : 65536; break;
    }
    thread_local GreyTables tables;

    const uint8_t* s = r.Frame.Data;
    const uint8_t* o = r.Other.Data;
    const double wo = r.BlendPercent / 100.0, ws = (100 - r.BlendPercent) / 100.0;
    auto blend = [&](double partner, double own) { return Trunc(wo * partner + ws * own); };

    const int bytes = SampleBytes(r.Kind);
    auto draw = [&](auto&& value) {
        if (r.View.Palettes.empty()) {
            const TColor32* colour = tables.Colours(w, r.Invert, first, count);
            Walk(target, r.Columns, r.Rows, r.View, s, bytes, [&](int64_t k) { return colour[value(k)]; });
        } else {
            const uint8_t* grey = tables.Grey(w, r.Invert, first, count);
            const PaletteGrey colour{r.View.Palettes, r.Columns};
            Walk(target, r.Columns, r.Rows, r.View, s, bytes, [&](int64_t k) { return colour(k, grey[value(k)]); });
        }
    };
    switch (r.Kind) {
    case TSampleKind::Unsigned8:
        if (sub) draw([&](int64_t k) { return int(s[k]) - int(o[k]); });
        else draw([&](int64_t k) { return int(s[k]); });
        break;
    case TSampleKind::Signed16:
        // differences and blends are kept to 16 bits and wrap
        if (sub) draw([&](int64_t k) { return int(int16_t(uint16_t(Load<int16_t>(s, k) - Load<int16_t>(o, k)))); });
        else if (r.Rule == TRenderRule::Blend)
            draw([&](int64_t k) { return int(int16_t(uint16_t(blend(Load<int16_t>(o, k), Load<int16_t>(s, k))))); });
        else draw([&](int64_t k) { return int(Load<int16_t>(s, k)); });
        break;
    default:
        if (sub) draw([&](int64_t k) { return int(Load<uint16_t>(s, k)) - int(Load<uint16_t>(o, k)); });
        else if (r.Rule == TRenderRule::Blend)
            draw([&](int64_t k) {
                return int(std::clamp<int64_t>(blend(Load<uint16_t>(o, k), Load<uint16_t>(s, k)), 0, 65535));
            });
        else draw([&](int64_t k) { return int(Load<uint16_t>(s, k)); });
        break;
    }
    return TRenderStatus::Drawn;
}

template <class Target>
TRenderStatus RenderMonochromeInto(TMonochromeRender& r, Target&& target) {
    if (r.FloatWords && (r.Kind != TSampleKind::Float32 || r.Rule != TRenderRule::Plain))
        return TRenderStatus::BadFrame;
    const int64_t bytes = FrameBytes(r.Columns, r.Rows, r.FloatWords ? TSampleKind::Unsigned16 : r.Kind);
    auto usable = [&](const TRenderFrame& f) { return bytes > 0 && f.Data && f.Size >= bytes; };
    if (!usable(r.Frame)) return TRenderStatus::BadFrame;
    if (r.Rule != TRenderRule::Plain && !usable(r.Other)) return TRenderStatus::BadFrame;
    if (r.Rule == TRenderRule::Blend && (r.BlendPercent < 0 || r.BlendPercent > 100)) return TRenderStatus::BadFrame;
    if (r.WindowWidth == 0)
        AutomaticWindow(r, r.Rule == TRenderRule::Blend ? r.Other : r.Frame, r.WindowCenter, r.WindowWidth);
    switch (r.Kind) {
    case TSampleKind::Float32:
    case TSampleKind::Signed32:
    case TSampleKind::Unsigned32: return RenderFloat(r, target);
    default: return RenderInteger(r, target);
    }
}

// ---- colour ------------------------------------------------------------------------------

template <class Target>
TRenderStatus RenderColourInto(TColourRender& r, Target&& target) {
    if (r.SampleBytes != 1 && r.SampleBytes != 2 && r.SampleBytes != 4) return TRenderStatus::BadFrame;
    const int64_t bytes = FrameBytes(r.Columns, r.Rows, TSampleKind::Unsigned8, 3) * r.SampleBytes;
    if (bytes == 0 || !r.Frame.Data || r.Frame.Size < bytes) return TRenderStatus::BadFrame;
    if (r.WindowWidth == 0 || (r.AutoAt128 && r.WindowWidth == 128)) {
        r.WindowWidth = ClampToInt(int64_t(r.Frame.MaxValue) - r.Frame.MinValue);
        r.WindowCenter = ClampToInt(int64_t(r.Frame.MinValue) + r.WindowWidth / 2);
    }
    const int64_t half = r.WindowWidth / 2;
    const int64_t low = int64_t(r.WindowCenter) - half, high = int64_t(r.WindowCenter) + half;
    const int64_t span = 2 * half;
    if (span == 0) return TRenderStatus::EmptyWindow;
    uint8_t grey[256];
    if (low == 0 && high == 256) {
        // The default colour range shows the bytes as they are (its factor 255/256
        // would never reach 255).
        for (int v = 0; v < 256; ++v) grey[v] = uint8_t(r.Invert ? 255 - v : v);
    } else {
        StoredWindow w;
        w.Low = low;
        w.High = high;
        w.Factor = float(255.0 / double(span));
        FillGreyTable(w, r.Invert, 0, 256, grey);
    }

    const uint8_t* d = r.Frame.Data;
    const int64_t plane = int64_t(r.Columns) * r.Rows;
    const int stride = r.PlanarConfiguration == 1 ? 1 : 3;
    bool identity = true;
    for (int v = 0; v < 256; ++v) identity = identity && grey[v] == v;
    if (r.View.Palettes.empty() && identity && stride == 3 && r.SampleBytes == 1) {
        // Interleaved bytes as they are: a pixel is one 4-byte load (the last pixel, whose
        // fourth byte may lie past the frame, is read bytewise).
        const int64_t last = plane - 1;
        const TColor32 lastColour = r.PlanarConfiguration == 2 ? Color32(d[3 * last + 2], d[3 * last + 1], d[3 * last])
                                                               : Color32(d[3 * last], d[3 * last + 1], d[3 * last + 2]);
        if (r.PlanarConfiguration == 2)
            Walk(target, r.Columns, r.Rows, r.View, d, 3, [&](int64_t k) {
                return k < last ? Load<uint32_t>(d + 3 * k, 0) | 0xFF000000u : lastColour;
            });
        else
            Walk(target, r.Columns, r.Rows, r.View, d, 3, [&](int64_t k) {
                return k < last ? (__builtin_bswap32(Load<uint32_t>(d + 3 * k, 0)) >> 8) | 0xFF000000u : lastColour;
            });
        return TRenderStatus::Drawn;
    }
    const int pixelBytes = stride * r.SampleBytes;
    auto draw = [&](auto&& rgb) {
        if (r.View.Palettes.empty() && identity) {
            Walk(target, r.Columns, r.Rows, r.View, d, pixelBytes, [&](int64_t k) {
                uint8_t cr, cg, cb;
                rgb(k, cr, cg, cb);
                return Color32(cr, cg, cb);
            });
        } else if (r.View.Palettes.empty()) {
            Walk(target, r.Columns, r.Rows, r.View, d, pixelBytes, [&](int64_t k) {
                uint8_t cr, cg, cb;
                rgb(k, cr, cg, cb);
                return Color32(grey[cr], grey[cg], grey[cb]);
            });
        } else {
            Walk(target, r.Columns, r.Rows, r.View, d, pixelBytes, [&](int64_t k) {
                uint8_t cr, cg, cb;
                rgb(k, cr, cg, cb);
                const TRenderPalette* p = PaletteAt(r.View.Palettes, int(k % r.Columns), int(k / r.Columns));
                return PaletteColour(p, grey[cr], grey[cg], grey[cb]);
            });
        }
    };
    // sample(i): the 8-bit value of sample i of the frame
    auto channels = [&](auto&& sample) {
        switch (r.PlanarConfiguration) {
        case 1:
            draw([&](int64_t k, uint8_t& cr, uint8_t& cg, uint8_t& cb) {
                cr = sample(k);
                cg = sample(k + plane);
                cb = sample(k + 2 * plane);
            });
            break;
        case 2:
            draw([&](int64_t k, uint8_t& cr, uint8_t& cg, uint8_t& cb) {
                cb = sample(3 * k);
                cg = sample(3 * k + 1);
                cr = sample(3 * k + 2);
            });
            break;
        default:
            draw([&](int64_t k, uint8_t& cr, uint8_t& cg, uint8_t& cb) {
                cr = sample(3 * k);
                cg = sample(3 * k + 1);
                cb = sample(3 * k + 2);
            });
            break;
        }
    };
    const TColourNarrowing narrow(r.BitsStored);
    switch (r.SampleBytes) {
    case 2: channels([&](int64_t i) { return narrow(Load<uint16_t>(d, i)); }); break;
    case 4: channels([&](int64_t i) { return narrow(Load<uint32_t>(d, i)); }); break;
    default: channels([&](int64_t i) { return d[i]; }); break;
    }
    return TRenderStatus::Drawn;
}

} // namespace

TColourNarrowing::TColourNarrowing(int bits) {
    bits = std::clamp(bits, 1, 32);
    mask_ = bits == 32 ? 0xFFFFFFFFu : (uint32_t(1) << bits) - 1;
    if (bits >= 8) {
        shift_ = bits - 8;
        return;
    }
    shift_ = -1;
    // DCMTK's stretch: the value times 255 / (2^bits - 1), truncated
    const double gradient = 255.0 / double(mask_);
    for (uint32_t v = 0; v <= mask_; ++v) stretch_[v] = uint8_t(std::min<int64_t>(Trunc(double(v) * gradient), 255));
}

int64_t FrameBytes(int columns, int rows, TSampleKind kind, int samplesPerPixel) {
    if (columns <= 0 || rows <= 0 || samplesPerPixel <= 0) return 0;
    return int64_t(columns) * rows * samplesPerPixel * SampleBytes(kind);
}

TRenderStatus RenderMonochrome(TMonochromeRender& render, TPlmBitmap32& target) {
    return RenderMonochromeInto(render, Target32{target});
}

TRenderStatus RenderMonochrome(TMonochromeRender& render, TBitmap& target) {
    return RenderMonochromeInto(render, Target24{target});
}

TRenderStatus RenderColour(TColourRender& render, TPlmBitmap32& target) {
    return RenderColourInto(render, Target32{target});
}

TRenderStatus RenderColour(TColourRender& render, TBitmap& target) {
    return RenderColourInto(render, Target24{target});
}

// ---- segmented palette LUTs ----------------------------------------------------------------

namespace {

// Segments of PS3.3 C.7.9.2: 0 discrete, 1 linear, 2 indirect (a run of segments
// elsewhere in the data, found by its byte offset). Values are kept at full width;
// the caller takes their bytes.
class SegmentExpander {
public:
    SegmentExpander(std::vector<uint16_t> words, int64_t capacity, bool wide)
        : words_(std::move(words)), count_(int64_t(words_.size())), capacity_(capacity), wide_(wide) {}

    // Runs the segments from word `start`, at most `segments` of them (-1: all).
    void Run(int64_t start, int64_t segments, int depth) {
        int64_t i = start;
        for (int64_t done = 0; i < count_ && done != segments && Full() == false; ++done) {
            if (++steps_ > kMaxSteps) return;
            const uint16_t op = words_[i];
            if (op == 0 && i + 1 < count_) {
                const int64_t length = words_[i + 1];
                for (int64_t j = 0; j < length && i + 2 + j < count_ && !Full(); ++j) Put(words_[i + 2 + j]);
                i += 2 + length;
            } else if (op == 1 && i + 2 < count_) {
                const int64_t length = words_[i + 1];
                const int64_t y = words_[i + 2];
                // A first segment that is linear starts from 0.
                const int64_t y0 = values_.empty() ? 0 : Last();
                for (int64_t j = 1; j <= length && !Full(); ++j) Put(uint16_t(y0 + (j * (y - y0)) / length));
                i += 3;
            } else if (op == 2 && i + 3 < count_) {
                const int64_t n = words_[i + 1];
                const int64_t offset = int64_t(words_[i + 2]) | (int64_t(words_[i + 3]) << 16);
                if (depth < kMaxDepth && offset % 2 == 0 && offset / 2 < count_) Run(offset / 2, n, depth + 1);
                i += 4;
            } else if (op <= 2) {
                return;  // a segment cut off by the end of the data
            } else {
                i += 1;
            }
        }
    }

    const std::vector<uint16_t>& Values() const { return values_; }

private:
    static constexpr int kMaxDepth = 8;
    static constexpr int64_t kMaxSteps = int64_t(1) << 20;

    bool Full() const { return int64_t(values_.size()) >= capacity_; }
    // An 8-bit table continues from the byte it holds.
    int64_t Last() const { return wide_ ? values_.back() : (values_.back() & 0xFF); }
    void Put(uint16_t v) { values_.push_back(v); }

    std::vector<uint16_t> words_;
    int64_t count_;
    int64_t capacity_;
    bool wide_;
    int64_t steps_ = 0;
    std::vector<uint16_t> values_;
};

} // namespace

int64_t ExpandSegmentedLUT(const uint8_t* source, int64_t byteCount, uint8_t* target, int64_t targetSize,
                           int bitsPerEntry) {
    if (!source || !target || byteCount < 2 || targetSize <= 0) return 0;
    std::vector<uint16_t> words(size_t(byteCount / 2));
    for (size_t i = 0; i < words.size(); ++i) words[i] = uint16_t(source[2 * i] | source[2 * i + 1] << 8);
    const bool wide = bitsPerEntry > 8;
    SegmentExpander e(std::move(words), targetSize, wide);
    e.Run(0, -1, 0);
    const auto& v = e.Values();
    for (size_t k = 0; k < v.size(); ++k) target[k] = uint8_t(wide ? v[k] >> 8 : v[k] & 0xFF);
    return int64_t(v.size());
}

} // namespace vistrel
