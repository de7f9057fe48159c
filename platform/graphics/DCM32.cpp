/*
 * Draws into and copies a 32-bit pixel buffer. ScanLine checks nothing, so shapes are cut to clip_
 * before they store pixels; SetSize and SetClipRect hold that rectangle inside the bounds, which
 * keeps the stores inside the buffer too. Stretched drawing goes to the source bitmap's resampler
 * together with the target's clip, and text goes to the font rasteriser. The thumbnail item and
 * the range merge at the end build on the same operations.
 */
#include "platform/graphics/DCM32.h"

#include <cmath>
#include <cstring>
#include <new>

#include "platform/graphics/DCM32_Resamplers.h"
#include "platform/graphics/Raster.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// One nearest-pixel resampler shared by the bitmaps that have none of their own, made on first
// use.
const TCustomResampler& DefaultResampler() {
    static const TNearestResampler nearest;
    return nearest;
}

} // namespace

TPlmBitmap32::TPlmBitmap32() = default;

TPlmBitmap32::TPlmBitmap32(int width, int height) { SetSize(width, height); }

// The resampler is cloned because each bitmap owns its own. The text sink is left out, so a copy
// starts without one.
TPlmBitmap32::TPlmBitmap32(const TPlmBitmap32& other)
    : Font(other.Font), width_(other.width_), height_(other.height_), bits_(other.bits_), clip_(other.clip_),
      resampler_(other.resampler_ ? other.resampler_->Clone() : nullptr), stipple_(other.stipple_),
      stippleCounter_(other.stippleCounter_) {}

TPlmBitmap32& TPlmBitmap32::operator=(const TPlmBitmap32& other) {
    if (this != &other) {
        // The copy is complete before this bitmap changes, so a failed allocation leaves it as it
        // was.
        TPlmBitmap32 copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Defined here because unique_ptr needs the complete TCustomResampler to delete it, and the header
// only declares that type.
TPlmBitmap32::TPlmBitmap32(TPlmBitmap32&&) noexcept = default;
TPlmBitmap32& TPlmBitmap32::operator=(TPlmBitmap32&&) noexcept = default;
TPlmBitmap32::~TPlmBitmap32() = default;

void TPlmBitmap32::SetSize(int width, int height) {
    CheckBitmapSize(width, height, int64_t(width) * 4, MaxBytes);
    if (width == width_ && height == height_) return;
    // The new buffer is made before any member changes, so a throw leaves the old bitmap whole.
    std::vector<TColor32> bits = ClearedBitmapBits<TColor32>(size_t(width) * size_t(height), width, height);
    bits_ = std::move(bits);
    width_ = width;
    height_ = height;
    clip_ = BoundsRect();
}

TColor32 TPlmBitmap32::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return ScanLine(y)[x];
}

void TPlmBitmap32::SetPixel(int x, int y, TColor32 color) {
    // clip_ lies within the bounds, so this one test covers both.
    if (clip_.Contains(x, y)) ScanLine(y)[x] = color;
}

void TPlmBitmap32::Clear(TColor32 color) { std::fill(bits_.begin(), bits_.end(), color); }

void TPlmBitmap32::FillRect(int x1, int y1, int x2, int y2, TColor32 color) {
    TRect r = IntersectRect({x1, y1, x2, y2}, clip_);
    for (int y = r.Top; y < r.Bottom; ++y) std::fill(ScanLine(y) + r.Left, ScanLine(y) + r.Right, color);
}

void TPlmBitmap32::FrameRect(int x1, int y1, int x2, int y2, TColor32 color) {
    // HorzLine and VertLine swap reversed ends, so an empty box has to stop here: with x1 = x2 = 5
    // the call for 5..4 would paint columns 4 and 5.
    if (x2 <= x1 || y2 <= y1) return;
    HorzLine(x1, y1, x2 - 1, color);
    HorzLine(x1, y2 - 1, x2 - 1, color);
    VertLine(x1, y1, y2 - 1, color);
    VertLine(x2 - 1, y1, y2 - 1, color);
}

void TPlmBitmap32::HorzLine(int x1, int y, int x2, TColor32 color) {
    if (x2 < x1) std::swap(x1, x2);
    if (y < clip_.Top || y >= clip_.Bottom) return;
    int a = std::max(x1, clip_.Left);
    // 64 bits, since x2 + 1 overflows an int when x2 is INT_MAX.
    int64_t b = std::min<int64_t>(int64_t(x2) + 1, clip_.Right);
    if (a < b) std::fill(ScanLine(y) + a, ScanLine(y) + b, color);
}

void TPlmBitmap32::VertLine(int x, int y1, int y2, TColor32 color) {
    if (y2 < y1) std::swap(y1, y2);
    if (x < clip_.Left || x >= clip_.Right) return;
    int a = std::max(y1, clip_.Top);
    int64_t b = std::min<int64_t>(int64_t(y2) + 1, clip_.Bottom);
    for (int y = a; y < b; ++y) ScanLine(y)[x] = color;
}

void TPlmBitmap32::Line(int x1, int y1, int x2, int y2, TColor32 color) { PlotLine(x1, y1, x2, y2, color, false); }

void TPlmBitmap32::SetStipple(std::vector<TColor32> pattern) {
    stipple_ = std::move(pattern);
    stippleCounter_ = 0;
}

void TPlmBitmap32::LineStippled(int x1, int y1, int x2, int y2) {
    // PlotLine takes remainders by the pattern length, which must not be 0.
    if (stipple_.empty()) return;
    PlotLine(x1, y1, x2, y2, 0, true);
}

void TPlmBitmap32::PlotLine(int x1, int y1, int x2, int y2, TColor32 color, bool stippled) {
    if (!stippled) {
        raster::Line(x1, y1, x2, y2, clip_, [&](int x, int y, int64_t) { ScanLine(y)[x] = color; });
        return;
    }
    size_t len = stipple_.size(), start = stippleCounter_;
    uint64_t steps = uint64_t(std::max(std::llabs(int64_t(x2) - x1), std::llabs(int64_t(y2) - y1))) + 1;
    // The counter moves on by the whole line, clipped or not, while the pixels below use the old
    // value in start. With 4 entries, start 3 and a line from (0, 0) to (5, 2), the 6 pixels take
    // entries 3, 0, 1, 2, 3, 0 and the counter becomes (3 + 2) % 4 = 1.
    stippleCounter_ = size_t((start + steps % len) % len);
    raster::Line(x1, y1, x2, y2, clip_, [&](int x, int y, int64_t i) {
        TColor32 c = stipple_[(start + uint64_t(i) % len) % len];
        if (AlphaComponent(c) != 0) ScanLine(y)[x] = c;
    });
}

void TPlmBitmap32::ThickLine(int x1, int y1, int x2, int y2, TColor32 color, double penWidth) {
    // NaN would fail the test below and reach WideLine, so it is dropped along with the
    // infinities.
    if (!std::isfinite(penWidth)) return;
    if (penWidth <= 1)
        Line(x1, y1, x2, y2, color);
    else
        raster::WideLine(x1, y1, x2, y2, penWidth, clip_, [&](int x, int y) { ScanLine(y)[x] = color; });
}

void TPlmBitmap32::PolyLine(const std::vector<TPoint>& points, TColor32 color, double penWidth, bool closed) {
    if (points.empty()) return;
    if (points.size() == 1) {
        ThickLine(points[0].X, points[0].Y, points[0].X, points[0].Y, color, penWidth);
        return;
    }
    for (size_t i = 0; i + 1 < points.size(); ++i)
        ThickLine(points[i].X, points[i].Y, points[i + 1].X, points[i + 1].Y, color, penWidth);
    // With two points the closing segment would only retrace the first one.
    if (closed && points.size() > 2)
        ThickLine(points.back().X, points.back().Y, points[0].X, points[0].Y, color, penWidth);
}

void TPlmBitmap32::FillEllipse(int x1, int y1, int x2, int y2, TColor32 color) {
    if (x2 <= x1 || y2 <= y1) return;
    // The test takes the full box, not the clipped one, so clipping does not alter the shape.
    raster::TEllipseTest e(x1, y1, x2, y2);
    TRect box = IntersectRect({x1, y1, x2, y2}, clip_);
    for (int y = box.Top; y < box.Bottom; ++y)
        for (int x = box.Left; x < box.Right; ++x)
            if (e.Inside(x, y)) ScanLine(y)[x] = color;
}

void TPlmBitmap32::FrameEllipse(int x1, int y1, int x2, int y2, TColor32 color) {
    if (x2 <= x1 || y2 <= y1) return;
    raster::TEllipseTest e(x1, y1, x2, y2);
    TRect box = IntersectRect({x1, y1, x2, y2}, clip_);
    for (int y = box.Top; y < box.Bottom; ++y)
        for (int x = box.Left; x < box.Right; ++x)
            if (e.Edge(x, y))
                ScanLine(y)[x] = color;
}

void TPlmBitmap32::Draw(int x, int y, const TPlmBitmap32& src) {
    if (&src == this) return;
    int64_t right = int64_t(x) + src.Width(), bottom = int64_t(y) + src.Height();
    // The far edges are summed in 64 bits and capped to fit an int. With x = -3 and the clip
    // starting at 0, copying begins at source column 3.
    TRect r = IntersectRect({x, y, int(std::min<int64_t>(right, INT32_MAX)), int(std::min<int64_t>(bottom, INT32_MAX))},
                            clip_);
    for (int row = r.Top; row < r.Bottom; ++row)
        std::memcpy(ScanLine(row) + r.Left, src.ScanLine(row - y) + (r.Left - x), size_t(r.Width()) * 4);
}

void TPlmBitmap32::Draw(const TRect& dstRect, const TRect& srcRect, const TPlmBitmap32& src) {
    src.Resampler().Resample(*this, dstRect, clip_, src, srcRect);
}

void TPlmBitmap32::SetResampler(std::unique_ptr<TCustomResampler> resampler) { resampler_ = std::move(resampler); }

const TCustomResampler& TPlmBitmap32::Resampler() const { return resampler_ ? *resampler_ : DefaultResampler(); }

int TPlmBitmap32::TextHeight(std::string_view) const { return vistrel::TextHeight(Font); }

void TPlmBitmap32::TextOut(int x, int y, std::string_view text) {
    if (textSink_)
        textSink_->TextOut({x, y, std::string(text), Font, TextWidth(text), vistrel::TextHeight(Font)});
    TColor32 color = Font.Color;
    RasterizeText(Font, x, y, text, clip_, [&](int px, int py) { ScanLine(py)[px] = color; });
}

void TPlmBitmap32ExItem::Draw(TPlmBitmap32& target, const TRect& cell) {
    if (Bitmap.Empty()) return;
    const int w = int(cell.Width());
    const int h = int(cell.Height()) - (ItemCaption.empty() ? 0 : 20);
    if (w <= 0 || h <= 0) return;
    const int bw = Bitmap.Width(), bh = Bitmap.Height();
    const double sy = double(h) / bh, sx = double(w) / bw;
    ItemScale = float(std::min(sy, sx));
    // The tighter axis fills its side and the other follows its scale, at least 1 pixel. A 200 x
    // 100 bitmap in a captioned 100 x 100 cell has h = 80, sx = 0.5 and sy = 0.8, so it becomes
    // 100 x 50, placed 15 below the cell's top.
    int dw = w, dh = h;
    if (sx >= sy)
        dw = std::max(1, int(Round(bw * sy)));
    else
        dh = std::max(1, int(Round(bh * sx)));
    ItemX = cell.Left + (w - dw) / 2;
    ItemY = cell.Top + (h - dh) / 2;
    ItemRect = {ItemX, ItemY, ItemX + dw, ItemY + dh};
    target.Draw(ItemRect, Bitmap.BoundsRect(), Bitmap);
    const TFont saved = target.Font;
    if (!ItemCaption.empty()) {
        target.Font.Color = clWhite32;
        target.Font.SetSize(12);
        target.TextOut(cell.Left + 3, cell.Bottom - 22, ItemCaption);
    }
    if (ItemNumber > 0) {
        target.Font.Color = clRed32;
        target.Font.SetSize(20);
        target.TextOut(cell.Left, cell.Top, IntToStr(ItemNumber));
    }
    target.Font = saved;
}

void MergeRange(TColor32 s, TColor32& d) {
    if (d == RangeEmpty32 || s == 0) return;
    auto byte = [](TColor32 c, int i) { return uint8_t(c >> (8 * i)); };
    // Bytes 3 and 1 bound one range, bytes 2 and 0 the other. RangeEmpty32 passes this test, so as
    // a source it reaches the assignment below and makes D empty for good.
    if (byte(s, 3) == byte(s, 1) || byte(s, 2) == byte(s, 0)) return;
    if (d == 0 || s == RangeEmpty32) {
        d = s;
        return;
    }
    TColor32 r = 0;
    // For example S = 0x10203040 and D = 0x08285030 give 0x08205040.
    for (int i = 2; i < 4; ++i) r |= TColor32(std::min(byte(s, i), byte(d, i))) << (8 * i);
    for (int i = 0; i < 2; ++i) r |= TColor32(std::max(byte(s, i), byte(d, i))) << (8 * i);
    d = r;
}

void MergeRangeRect(const TPlmBitmap32& src, const TRect& srcRect, TPlmBitmap32& dst) {
    TRect r = IntersectRect(IntersectRect(srcRect, src.BoundsRect()), dst.BoundsRect());
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x) MergeRange(src.ScanLine(y)[x], dst.ScanLine(y)[x]);
}

} // namespace vistrel
