#include "dicom/dataset/DCM_PixelProbe.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <emmintrin.h>

#include "dicom/dataset/DCM_DrawObject.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_Render.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

enum class TProbeLayout { None, Colour, Byte, Word, Long, Float };

// The decoded frame the probes read: its bytes checked against its layout once.
struct TProbeFrame {
    const uint8_t* Data = nullptr;
    // float mode: the modality values Data points at, held while the probe reads
    TFloatSamples Floats;
    TProbeLayout Layout = TProbeLayout::None;
    int Columns = 0;
    int Rows = 0;
    // colour frames: bytes per sample and the bits the display narrows to 8
    int SampleBytes = 1;
    int SampleBits = 8;

    bool Inside(int column, int row) const {
        return Data && column >= 0 && row >= 0 && column < Columns && row < Rows;
    }
    int64_t Index(int column, int row) const { return int64_t(row) * Columns + column; }
    uint16_t Word(int64_t k) const {
        uint16_t w;
        std::memcpy(&w, Data + 2 * k, 2);
        return w;
    }
    float Float(int64_t k) const {
        float f;
        std::memcpy(&f, Data + 4 * k, 4);
        return f;
    }
    // A 32-bit sample, signed or not.
    int64_t Long(int64_t k, bool isSigned) const {
        uint32_t d;
        std::memcpy(&d, Data + 4 * k, 4);
        return isSigned ? int64_t(int32_t(d)) : int64_t(d);
    }
};

bool IsMonochrome(const TDicomImage& image) { return image.PhotometricInterpretation.starts_with("MONO"); }

// A null frame is the current one, decoded first.
TProbeFrame ProbeFrame(TDicomImage& image, TDicomImageData* frame) {
    TProbeFrame f;
    if (!image.Frames) return f;
    if (!frame) {
        image.DecodeFrame(image.CurrentFrame);
        frame = image.GetFrame(image.CurrentFrame);
    }
    if (!frame || !frame->Decoded || !image.DecodedFrameUsable(frame)) return f;
    int samples = 1, bytes = 1;
    image.DecodedLayout(frame, samples, bytes);
    if (IsMonochrome(image)) {
        if (samples != 1) return f;
        if (bytes == 1) f.Layout = TProbeLayout::Byte;
        else if (bytes == 2) f.Layout = image.FloatFrames() ? TProbeLayout::Float : TProbeLayout::Word;
        else if (bytes == 4) f.Layout = TProbeLayout::Long;
        else return f;
    } else {
        if (samples != 3 || (bytes != 1 && bytes != 2 && bytes != 4)) return f;
        f.Layout = TProbeLayout::Colour;
        f.SampleBytes = bytes;
        f.SampleBits = image.ColourSampleBits(frame);
    }
    if (f.Layout == TProbeLayout::Float) {
        f.Floats = image.FloatSamples(frame);
        if (!f.Floats) return TProbeFrame();
        f.Data = reinterpret_cast<const uint8_t*>(f.Floats->data());
    } else {
        f.Data = frame->Data.data();
    }
    f.Columns = image.Columns;
    f.Rows = image.Rows;
    return f;
}

// The three samples of a colour pixel as stored, in memory order (planes for planar
// configuration 1).
std::array<int64_t, 3> ColourSamples(const TDicomImage& image, const TProbeFrame& f, int column, int row) {
    const int64_t k = f.Index(column, row);
    auto sample = [&f](int64_t i) -> int64_t {
        if (f.SampleBytes == 1) return f.Data[i];
        if (f.SampleBytes == 2) return f.Word(i);
        uint32_t d;
        std::memcpy(&d, f.Data + 4 * i, 4);
        return d;
    };
    if (image.PlanarConfiguration == 1) {
        const int64_t plane = int64_t(f.Columns) * f.Rows;
        return {sample(k), sample(k + plane), sample(k + 2 * plane)};
    }
    return {sample(3 * k), sample(3 * k + 1), sample(3 * k + 2)};
}

// Stored values to the values the probes report: modality values, and for 16-bit
// frames the padding rule. Only the Pixel Padding Value itself, or the values between
// it and Pixel Padding Range Limit (0028,0121), are padding.
struct TPixelModel {
    double Slope = 1;
    double Intercept = 0;
    bool Signed = false;
    bool Padding = false;
    int PadValue = 0;
    int PadLow = 0;
    int PadHigh = 0;

    explicit TPixelModel(TDicomImage& image)
        : Slope(image.RescaleSlope), Intercept(image.RescaleIntercept), Signed(!image.IsUnsigned) {
        if (image.PixelPaddingValue == 0) return;
        // the padding elements are US or SS: their 16 bits are read as the samples are
        PadValue = Sample(image.PixelPaddingValue);
        PadLow = PadHigh = PadValue;
        if (image.Attributes)
            if (TDicomAttribute* limit = image.Attributes->Find(0x0028, 0x0121); limit && limit->GetCount() > 0) {
                const int other = Sample(limit->GetAsInteger(0));
                PadLow = std::min(PadValue, other);
                PadHigh = std::max(PadValue, other);
            }
        Padding = true;
    }

    int Sample(int bits) const { return Signed ? int(int16_t(uint16_t(bits))) : int(uint16_t(bits)); }
    int Modality(double v) const { return ClampToInt(Trunc(v * Slope + Intercept)); }
    int Word(uint16_t w) const {
        const int v = Sample(w);
        if (Padding && v >= PadLow && v <= PadHigh) return Modality(PadValue - v);
        return Modality(v);
    }
};

// TruncInt of a float sample; the plain cast is the same conversion inside the int
// range, and the statistics walk takes it for every pixel.
inline int FloatValue(float f) {
    if (f > -2147483648.0f && f < 2147483648.0f) return static_cast<int>(f);
    return TruncInt(f);
}

// Monochrome value of one pixel inside the image.
int MonochromeValue(const TProbeFrame& f, const TPixelModel& model, int column, int row) {
    const int64_t k = f.Index(column, row);
    switch (f.Layout) {
    case TProbeLayout::Byte: return model.Modality(f.Data[k]);
    case TProbeLayout::Word: return model.Word(f.Word(k));
    case TProbeLayout::Long: return model.Modality(double(f.Long(k, model.Signed)));
    case TProbeLayout::Float: return FloatValue(f.Float(k));
    default: return 0;
    }
}

// The rectangle of two corners in any order, cut to the image and mirrored by the
// flips; false when no pixel is left.
bool ImageRectangle(const TDicomImage& image, int left, int top, int right, int bottom, TRect& r) {
    r.Left = std::max(std::min(left, right), 0);
    r.Right = std::min(std::max(left, right), image.Columns - 1);
    r.Top = std::max(std::min(top, bottom), 0);
    r.Bottom = std::min(std::max(top, bottom), image.Rows - 1);
    if (r.Left > r.Right || r.Top > r.Bottom) return false;
    if (image.FlipHorizontal) r = {image.Columns - 1 - r.Right, r.Top, image.Columns - 1 - r.Left, r.Bottom};
    if (image.FlipVertical) r = {r.Left, image.Rows - 1 - r.Bottom, r.Right, image.Rows - 1 - r.Top};
    return true;
}

// Sum and sum of squares of the values, exact for any frame that fits in memory.
struct TSums {
    int64_t Count = 0;
    __int128 Sum = 0;
    __int128 Squares = 0;

    // One row of n values: load4(i) gives values i .. i + 3 as four int32 lanes, at(i)
    // value i. Rows whose values all lie within +-2^24 are summed four at a time in
    // 64-bit lanes (a lane takes at most 2^15 squares below 2^48); other rows one value
    // at a time in 128 bits.
    template <typename Load4, typename At> void AddRow(int n, Load4&& load4, At&& at) {
        Count += n;
        const __m128i zero = _mm_setzero_si128();
        __m128i sum = zero, squares = zero, magnitudes = zero;
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            const __m128i x = load4(i);
            const __m128i sign = _mm_srai_epi32(x, 31);
            const __m128i a = _mm_sub_epi32(_mm_xor_si128(x, sign), sign);  // |x| as unsigned
            magnitudes = _mm_or_si128(magnitudes, a);
            sum = _mm_add_epi64(sum, _mm_add_epi64(_mm_unpacklo_epi32(x, sign), _mm_unpackhi_epi32(x, sign)));
            const __m128i odd = _mm_srli_epi64(a, 32);
            squares = _mm_add_epi64(squares, _mm_add_epi64(_mm_mul_epu32(a, a), _mm_mul_epu32(odd, odd)));
        }
        alignas(16) uint64_t lanes[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), magnitudes);
        if (((lanes[0] | lanes[1]) & 0xFF000000FF000000ull) != 0) {
            for (int k = 0; k < n; ++k) {
                const int64_t v = at(k);
                Sum += v;
                Squares += v * v;
            }
            return;
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
        __int128 s = int64_t(lanes[0]) + __int128(int64_t(lanes[1]));
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), squares);
        __int128 q = __int128(lanes[0]) + lanes[1];
        for (; i < n; ++i) {
            const int64_t v = at(i);
            s += v;
            q += v * v;
        }
        Sum += s;
        Squares += q;
    }
};

inline float LoadFloat(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// The sums of the rectangle's values as the statistics count them.
void RectangleSums(const TProbeFrame& f, const TPixelModel& model, const TRect& r, TSums& sums) {
    const int n = r.Right - r.Left + 1;
    std::vector<int32_t> table;
    if (f.Layout == TProbeLayout::Byte) {
        table.resize(256);
        for (int v = 0; v < 256; ++v) table[size_t(v)] = model.Modality(v);
    } else if (f.Layout == TProbeLayout::Word) {
        table.resize(65536);
        for (int w = 0; w < 65536; ++w) table[size_t(w)] = model.Word(uint16_t(w));
    }
    // Words with slope 1, a whole intercept and no padding: the sample plus a constant.
    bool shifted = f.Layout == TProbeLayout::Word;
    const int shift = shifted ? table[0] - model.Sample(0) : 0;
    for (int w = 0; shifted && w < 65536; ++w) shifted = int64_t(table[size_t(w)]) == int64_t(model.Sample(w)) + shift;
    std::vector<int32_t> values(size_t(n) + 4);
    for (int row = r.Top; row <= r.Bottom; ++row) {
        const int64_t first = f.Index(r.Left, row);
        if (f.Layout == TProbeLayout::Float) {
            const uint8_t* in = f.Data + 4 * first;
            const __m128i indefinite = _mm_set1_epi32(INT32_MIN);
            auto at = [&](int i) { return FloatValue(LoadFloat(in + 4 * i)); };
            sums.AddRow(
                n,
                [&](int i) {
                    // truncation toward zero; lanes it cannot take (NaN, out of the int
                    // range) go through FloatValue
                    __m128i x = _mm_cvttps_epi32(_mm_loadu_ps(reinterpret_cast<const float*>(in + 4 * i)));
                    if (_mm_movemask_epi8(_mm_cmpeq_epi32(x, indefinite)) != 0)
                        x = _mm_setr_epi32(at(i), at(i + 1), at(i + 2), at(i + 3));
                    return x;
                },
                at);
        } else if (shifted) {
            const uint8_t* in = f.Data + 2 * first;
            const __m128i add = _mm_set1_epi32(shift);
            const bool isSigned = model.Signed;
            sums.AddRow(
                n,
                [&](int i) {
                    const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 2 * i));
                    const __m128i high = isSigned ? _mm_srai_epi16(w, 15) : _mm_setzero_si128();
                    return _mm_add_epi32(_mm_unpacklo_epi16(w, high), add);
                },
                [&](int i) { return table[f.Word(first + i)]; });
        } else {
            for (int i = 0; i < n; ++i)
                values[size_t(i)] = f.Layout == TProbeLayout::Byte   ? table[f.Data[first + i]]
                                    : f.Layout == TProbeLayout::Word ? table[f.Word(first + i)]
                                                                     : MonochromeValue(f, model, r.Left + i, row);
            sums.AddRow(
                n, [&](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values.data() + i)); },
                [&](int i) { return values[size_t(i)]; });
        }
    }
}

// GetPixelValue of a pixel inside the image.
int PixelValue(const TDicomImage& image, const TProbeFrame& f, const TPixelModel& model, int column, int row) {
    if (f.Layout != TProbeLayout::Colour) return MonochromeValue(f, model, column, row);
    const std::string& p = image.PhotometricInterpretation;
    if (p != "RGB" && p != "YBR_FULL" && p != "YBR_FULL_422") return 0;
    // wide samples as the display narrows them
    const std::array<int64_t, 3> v = ColourSamples(image, f, column, row);
    const TColourNarrowing narrow(f.SampleBits);
    return narrow(uint32_t(v[0])) << 16 | narrow(uint32_t(v[1])) << 8 | narrow(uint32_t(v[2]));
}

} // namespace

void PixelValueText(TDicomImage& image, int column, int row, std::string& text) {
    const TProbeFrame f = ProbeFrame(image, nullptr);
    if (!f.Data) return;
    if (f.Layout == TProbeLayout::Colour) {
        std::array<int64_t, 3> rgb{0, 0, 0};
        if (f.Inside(column, row)) rgb = ColourSamples(image, f, column, row);
        if (image.PlanarConfiguration == 2) std::swap(rgb[0], rgb[2]);
        text = Format("R=%d,G=%d,B=%d", {rgb[0], rgb[1], rgb[2]});
        return;
    }
    if (!f.Inside(column, row)) {
        text = IntToStr(0);
        return;
    }
    if (f.Layout == TProbeLayout::Float) {
        text = Format("%f", {double(f.Float(f.Index(column, row)))});
        return;
    }
    text = IntToStr(MonochromeValue(f, TPixelModel(image), column, row));
}

int GetPixelValue(TDicomImage& image, TDicomImageData* frame, int column, int row) {
    const TProbeFrame f = ProbeFrame(image, frame);
    if (!f.Inside(column, row)) return 0;
    return PixelValue(image, f, TPixelModel(image), column, row);
}

int GetLineProfile(TDicomImage& image, TDCMIntegerArray& values, double x1, double y1, double x2, double y2) {
    const TProbeFrame f = ProbeFrame(image, nullptr);
    if (!f.Data) return 0;
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return 0;
    // Cut the line to the pixel centres of the image (Liang-Barsky); a line inside
    // keeps its end points exactly.
    double dx = x2 - x1, dy = y2 - y1;
    double t0 = 0, t1 = 1;
    auto cut = [&](double p, double q) {
        if (p == 0) return q >= 0;
        const double t = q / p;
        if (p < 0) {
            if (t > t1) return false;
            t0 = std::max(t0, t);
        } else {
            if (t < t0) return false;
            t1 = std::min(t1, t);
        }
        return true;
    };
    if (!cut(-dx, x1) || !cut(dx, f.Columns - 1 - x1) || !cut(-dy, y1) || !cut(dy, f.Rows - 1 - y1)) return 0;
    if (t1 < 1) {
        x2 = x1 + t1 * dx;
        y2 = y1 + t1 * dy;
    }
    if (t0 > 0) {
        x1 += t0 * dx;
        y1 += t0 * dy;
    }
    dx = x2 - x1;
    dy = y2 - y1;
    const int64_t length = Trunc(std::sqrt(dx * dx + dy * dy));
    if (length <= 0) return 0;
    const int l = int(length);
    values.assign(size_t(l) + 1, 0);
    const TPixelModel model(image);
    const double sx = dx / l, sy = dy / l;
    double x = x1, y = y1;
    for (int k = 0; k <= l; ++k) {
        const int column = TruncInt(x + 0.5), row = TruncInt(y + 0.5);
        values[size_t(k)] = f.Inside(column, row) ? PixelValue(image, f, model, column, row) : 0;
        x += sx;
        y += sy;
    }
    return l;
}

bool RegionPixelValue(TDicomImage& image, int column, int row, double& value) {
    if (!IsMonochrome(image)) return false;
    const TProbeFrame f = ProbeFrame(image, nullptr);
    if (!f.Inside(column, row) || f.Layout == TProbeLayout::Colour) return false;
    value = MonochromeValue(f, TPixelModel(image), column, row);
    return true;
}

void RegionStatistics(TDicomImage& image, int left, int top, int right, int bottom, double& mean, double& stdDev,
                      double& area) {
    if (!IsMonochrome(image)) return;
    const TProbeFrame f = ProbeFrame(image, nullptr);
    TRect r;
    if (!f.Data || f.Layout == TProbeLayout::Colour || !ImageRectangle(image, left, top, right, bottom, r)) return;
    const TPixelModel model(image);
    TSums sums;
    RectangleSums(f, model, r, sums);
    const double n = double(sums.Count);
    mean = double(sums.Sum) / n;
    stdDev = std::sqrt(std::fabs((n * mean * mean - double(sums.Squares)) / n));
    area = n * image.PixelSpacingX * image.PixelSpacingY;
}

void AutoWindowRegion(TDicomImage& image, int left, int top, int right, int bottom) {
    if (!IsMonochrome(image)) {
        if (!image.Frames) return;
        image.WindowWidth = 255;
        image.WindowCenter = 128;
        image.MarkImageChanged();
        return;
    }
    const TProbeFrame f = ProbeFrame(image, nullptr);
    TRect r;
    if (!f.Data || f.Layout == TProbeLayout::Colour || !ImageRectangle(image, left, top, right, bottom, r)) return;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    auto take = [&](double v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    };
    const TPixelModel model(image);
    for (int row = r.Top; row <= r.Bottom; ++row)
        for (int column = r.Left; column <= r.Right; ++column) {
            const int64_t k = f.Index(column, row);
            switch (f.Layout) {
            case TProbeLayout::Byte: take(f.Data[k]); break;
            case TProbeLayout::Word: take(model.Sample(f.Word(k))); break;
            case TProbeLayout::Long: take(double(f.Long(k, model.Signed))); break;
            default:
                if (const float v = f.Float(k); !std::isnan(v)) take(v);
                break;
            }
        }
    if (lo > hi) return;  // only NaN samples
    // Stored values to modality units as the renderers read the window; float frames
    // hold modality values already.
    if (f.Layout != TProbeLayout::Float) {
        lo = lo * model.Slope + model.Intercept;
        hi = hi * model.Slope + model.Intercept;
        if (lo > hi) std::swap(lo, hi);
    }
    // far beyond any window, and free of overflow for infinite samples
    constexpr double limit = double(int64_t(1) << 40);
    const int64_t low = Trunc(std::clamp(lo, -limit, limit)), high = Trunc(std::clamp(hi, -limit, limit));
    const int width = ClampToInt(high - low);
    image.WindowWidth = width;
    image.WindowCenter = ClampToInt(low + width / 2);
    image.MarkImageChanged();
}

// The image's annotation labels: region objects read their statistics here.

namespace {

bool IsRegionObject(const TDicomDrawObject& object) {
    return (object.Kind == dkROICircle || object.Kind == dkROIRect) && object.GetPointCount() >= 2;
}

// The region statistics of a region object over its rounded corners, as a label. The
// points are image pixels; RegionStatistics mirrors by the flips, so they are mirrored
// first to count the drawn pixels.
std::string RegionText(TDicomImage& image, const TDicomDrawObject& object, const char* format) {
    double mean = 0, stdDev = 0, area = 0;
    auto column = [&](int i) {
        const int x = RoundInt(object.GetX(i));
        return image.FlipHorizontal ? image.Columns - 1 - x : x;
    };
    auto row = [&](int i) {
        const int y = RoundInt(object.GetY(i));
        return image.FlipVertical ? image.Rows - 1 - y : y;
    };
    RegionStatistics(image, column(0), row(0), column(1), row(1), mean, stdDev, area);
    return Format(format, {mean, stdDev, area});
}

} // namespace

void TDicomImage::MeasureText(TDicomDrawObject& object) {
    if (OnMeasureText) {
        OnMeasureText(*this, object);
        return;
    }
    if (IsRegionObject(object))
        object.Label = RegionText(*this, object, "Mean:%4.2f HU\r\nStd. Dev:%4.2f HU\r\nArea:%4.2f");
    else
        object.Label = object.GetMeasureText();
}

void TDicomImage::StatisticsText(TDicomDrawObject& object) {
    if (OnStatisticsText) {
        OnStatisticsText(*this, object);
        return;
    }
    if (IsRegionObject(object)) object.Label = RegionText(*this, object, "AV:%4.2f\r\nSD:%4.2f\r\nAR:%4.2f");
}

} // namespace vistrel
