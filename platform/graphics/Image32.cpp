/*
 * Places an owned bitmap in the paint box's back buffer and lays an XOR-inverted preview shape
 * over it. The setters of scale, offsets and scale mode first settle a put-off render, then store
 * the value and call Changed, which an open BeginUpdate holds back. Hover, active, grid and
 * preview changes go straight to Invalidate, so they repaint even during an update. PaintWindow
 * settles what is still pending before the stages run, and GetBitmapRect tells the bitmap stage
 * where to draw.
 */
#include "platform/graphics/Image32.h"

#include <cmath>
#include <cstdlib>

#include "platform/graphics/DCM32_Resamplers.h"
#include "platform/runtime/Rounding.h"

namespace vistrel {

namespace {

// Screen coordinates of the bitmap rectangle stay well inside the int range.
constexpr double MaxCoordinate = 1 << 30;

// Clamps before rounding, so a value such as 5e9 becomes 1073741824 instead of leaving the int
// range.
int ClampCoordinate(double v) { return RoundInt(std::clamp(v, -MaxCoordinate, MaxCoordinate)); }

void InvertPixel(TPlmBitmap32& b, int x, int y) {
    if (x < 0 || y < 0 || x >= b.Width() || y >= b.Height()) return;
    b.ScanLine(y)[x] ^= 0x00FFFFFFu;
}

// Both ends are included and may come in either order. Clamping reverses a run that lies wholly
// outside, so it draws nothing: -5..-2 becomes 0..-2.
void InvertRow(TPlmBitmap32& b, int x1, int x2, int y) {
    if (y < 0 || y >= b.Height()) return;
    if (x1 > x2) std::swap(x1, x2);
    x1 = std::max(x1, 0);
    x2 = std::min(x2, b.Width() - 1);
    for (int x = x1; x <= x2; ++x) b.ScanLine(y)[x] ^= 0x00FFFFFFu;
}

void InvertColumn(TPlmBitmap32& b, int x, int y1, int y2) {
    if (x < 0 || x >= b.Width()) return;
    if (y1 > y2) std::swap(y1, y2);
    y1 = std::max(y1, 0);
    y2 = std::min(y2, b.Height() - 1);
    for (int y = y1; y <= y2; ++y) b.ScanLine(y)[x] ^= 0x00FFFFFFu;
}

} // namespace

TPlmCustomImage32::TPlmCustomImage32() { InitDefaultStages(); }

void TPlmCustomImage32::InitDefaultStages() {
    // The base constructor has already added its own background stage, as virtual calls do not
    // reach a derived class during construction; without Clear it would be there twice.
    PaintStages.Clear();
    PaintStages.Add().Stage = PST_CLEAR_BACKGND;
    PaintStages.Add().Stage = PST_DRAW_BITMAP;
    Fire(OnInitStages, this);
}

void TPlmCustomImage32::RunPutOffRender() {
    // Cleared before the call: RenderPutOff may use accessors such as Bitmap(), which would
    // otherwise settle again and recurse without end.
    FRenderPutOff = false;
    RenderPutOff();
}

const TPlmBitmap32& TPlmCustomImage32::PaintWindow() {
    // a new size first: it may ask for a render of its own
    if (Buffer().Width() != ClientWidth() || Buffer().Height() != ClientHeight()) Resize();
    if (FRenderPutOff) {
        // Left until the stages run, the render would start from GetBitmapRect in mid-paint, and
        // its Invalidate would ask the host for another paint. The guard's destructor lifts the
        // quiet flag even if the render throws.
        FQuietInvalidate = true;
        struct TLoud {
            bool& quiet;
            ~TLoud() { quiet = false; }
        } loud{FQuietInvalidate};
        RunPutOffRender();
    }
    return TPlmCustomPaintBox32::PaintWindow();
}

void TPlmCustomImage32::Invalidate() {
    if (FQuietInvalidate) InvalidateBuffer();
    else TPlmCustomPaintBox32::Invalidate();
}

void TPlmCustomImage32::BitmapChanged() {
    if (FBitmap.Width() != FLastBitmapWidth || FBitmap.Height() != FLastBitmapHeight) {
        FLastBitmapWidth = FBitmap.Width();
        FLastBitmapHeight = FBitmap.Height();
        Fire(OnBitmapResize, this);
    }
    Changed();
}

void TPlmCustomImage32::StoreScale(float value) {
    if (std::isfinite(value) && value > 0) FScale = value;
}

void TPlmCustomImage32::StoreOffsets(float left, float top) {
    if (std::isfinite(left)) FBitmapLeft = std::clamp(left, -MaxOffset, MaxOffset);
    if (std::isfinite(top)) FBitmapTop = std::clamp(top, -MaxOffset, MaxOffset);
}

void TPlmCustomImage32::SetScale(float value) {
    SettleRender();
    if (!std::isfinite(value) || value <= 0 || value == FScale) return;
    FScale = value;
    Changed();
    Fire(OnScaleChange, this);
}

void TPlmCustomImage32::SetBitmapLeft(float value) {
    // Must precede the read of FBitmapTop below, or a top stored by the put-off render would be
    // overwritten with the old one.
    SettleRender();
    SetBitmapOffsets(value, FBitmapTop);
}

void TPlmCustomImage32::SetBitmapTop(float value) {
    SettleRender();
    SetBitmapOffsets(FBitmapLeft, value);
}

void TPlmCustomImage32::SetBitmapOffsets(float left, float top) {
    SettleRender();
    const float oldLeft = FBitmapLeft, oldTop = FBitmapTop;
    StoreOffsets(left, top);
    // Compares what was stored, not the arguments: 2e7 with the offset already clamped to 1e7
    // causes no repaint.
    if (FBitmapLeft != oldLeft || FBitmapTop != oldTop) Changed();
}

void TPlmCustomImage32::SetScaleMode(TScaleMode value) {
    SettleRender();
    if (value == FScaleMode) return;
    FScaleMode = value;
    Changed();
}

TRect TPlmCustomImage32::GetBitmapRect() const {
    SettleRender();
    if (FBitmap.Empty()) return {};
    if (FScaleMode == smStretch) return {0, 0, ClientWidth(), ClientHeight()};
    const double scale = FScaleMode == smNormal ? 1.0 : double(FScale);
    const int left = ClampCoordinate(FBitmapLeft);
    const int top = ClampCoordinate(FBitmapTop);
    // The size is rounded apart from the corner, so moving the bitmap does not change it. A 101 x
    // 50 bitmap at scale 0.5 and corner (10, 20) measures 50.5 x 25, rounded to 51 x 25, giving
    // (10, 20, 61, 45). A side under half a pixel rounds to 0 and leaves the rectangle empty.
    const double w = std::min(double(FBitmap.Width()) * scale, MaxCoordinate);
    const double h = std::min(double(FBitmap.Height()) * scale, MaxCoordinate);
    return {left, top, ClampCoordinate(left + std::round(w)), ClampCoordinate(top + std::round(h))};
}

void TPlmCustomImage32::SetResampler(std::unique_ptr<TCustomResampler> resampler) {
    SettleRender();
    FBitmap.SetResampler(std::move(resampler));
    Changed();
}

void TPlmCustomImage32::SetHover(bool value) {
    if (value == FHover) return;
    FHover = value;
    Invalidate();
}

void TPlmCustomImage32::SetActive(bool value) {
    if (value == FActive) return;
    FActive = value;
    Invalidate();
}

void TPlmCustomImage32::SetWhiteGrid(bool value) {
    if (value == FWhiteGrid) return;
    FWhiteGrid = value;
    Invalidate();
}

void TPlmCustomImage32::SetCursor(TCursor value) {
    if (value == FCursor) return;
    FCursor = value;
    Fire(OnCursorChange, this, value);
}

void TPlmCustomImage32::SetInvertShape(const TInvertShape& shape) {
    if (shape == FInvertShape) return;
    FInvertShape = shape;
    Invalidate();
}

void TPlmCustomImage32::DoPaintBuffer() {
    for (int i = 0; i < PaintStages.Count(); ++i) {
        const TPaintStage& stage = PaintStages[i];
        if (stage.RunTime) ExecutePaintStage(stage, i);
    }
    Buffer().ResetClipRect();
    // Inverts finished pixels, so it has to follow the stages; the base version would raise
    // OnPaintBuffer before the shape is drawn.
    PaintInvertShape(Buffer(), FInvertShape);
    Fire(OnPaintBuffer, this);
}

void TPlmCustomImage32::ExecutePaintStage(const TPaintStage& stage, int stageNum) {
    if (stage.Stage != PST_DRAW_BITMAP) return TPlmCustomPaintBox32::ExecutePaintStage(stage, stageNum);
    const TRect dst = GetBitmapRect();
    if (dst.IsEmpty()) return;
    Buffer().Draw(dst, FBitmap.BoundsRect(), FBitmap);
}

// The frame belongs to custom stages: the two default stages draw none, and OnPaintStage handlers
// paint over it.
void TPlmCustomImage32::DoPaintStage(TPlmBitmap32& buffer, int stageNum) {
    PaintFrame(buffer);
    TPlmCustomPaintBox32::DoPaintStage(buffer, stageNum);
}

void TPlmCustomImage32::PaintFrame(TPlmBitmap32& buffer) const {
    TColor32 color;
    if (FHover) color = clRed32;
    else if (FActive) color = clYellow32;
    else if (FWhiteGrid) color = clWhite32;
    else return;
    buffer.FrameRect(buffer.BoundsRect(), color);
}

void TPlmCustomImage32::InvertLine(TPlmBitmap32& buffer, int x1, int y1, int x2, int y2) {
    // the bitmap's own Bresenham rule, pixel by pixel
    const int64_t dx = std::llabs(int64_t(x2) - x1), dy = std::llabs(int64_t(y2) - y1);
    const int sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
    const int64_t n = std::max(dx, dy);
    if (n == 0) return InvertPixel(buffer, x1, y1);
    const bool xMajor = dx >= dy;
    const int64_t minor = xMajor ? dy : dx;
    // only the steps whose major coordinate lies on the buffer are walked
    const int64_t start = xMajor ? x1 : y1;
    const int64_t step = xMajor ? sx : sy;
    const int64_t extent = xMajor ? buffer.Width() : buffer.Height();
    // Range of steps i that stay on the buffer along the major axis. With width 100 and x running
    // from -50 to 200, i goes from 50 to 149; from 150 down to -20 it goes from 51 to 150.
    int64_t first = 0, last = n;
    if (step > 0) {
        first = std::max<int64_t>(first, -start);
        last = std::min<int64_t>(last, extent - 1 - start);
    } else {
        first = std::max<int64_t>(first, start - (extent - 1));
        last = std::min<int64_t>(last, start);
    }
    for (int64_t i = first; i <= last; ++i) {
        // Minor offset i * minor / n, rounded to nearest with halves up. It depends on i alone, so
        // a clipped line hits the same pixels as a full one. From (0, 0) to (4, 2) the offsets are
        // 0, 1, 1, 2, 2. The product can pass 64 bits, hence __int128.
        const int64_t off = int64_t((__int128(2) * i * minor + n) / (__int128(2) * n));
        const int64_t x = xMajor ? x1 + sx * i : x1 + sx * off;
        const int64_t y = xMajor ? y1 + sy * off : y1 + sy * i;
        if (x >= 0 && y >= 0 && x < buffer.Width() && y < buffer.Height()) InvertPixel(buffer, int(x), int(y));
    }
}

void TPlmCustomImage32::InvertRect(TPlmBitmap32& buffer, int x1, int y1, int x2, int y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    InvertRow(buffer, x1, x2, y1);
    if (y2 != y1) InvertRow(buffer, x1, x2, y2);
    // The rows already hold the corners, and a second inversion would restore them. With y1 = 5
    // and y2 = 6 InvertColumn would get 6 and 5, swap them and undo both rows.
    if (y2 - y1 >= 2) {
        InvertColumn(buffer, x1, y1 + 1, y2 - 1);
        if (x2 != x1) InvertColumn(buffer, x2, y1 + 1, y2 - 1);
    }
}

void TPlmCustomImage32::InvertCross(TPlmBitmap32& buffer, int x, int y) {
    InvertRow(buffer, 0, buffer.Width() - 1, y);
    if (y > 0) InvertColumn(buffer, x, 0, y - 1);
    InvertColumn(buffer, x, y + 1, buffer.Height() - 1);
}

void TPlmCustomImage32::PaintInvertShape(TPlmBitmap32& buffer, const TInvertShape& s) {
    switch (s.Kind) {
    case iskRect: InvertRect(buffer, s.X1, s.Y1, s.X2, s.Y2); break;
    case iskLine: InvertLine(buffer, s.X1, s.Y1, s.X2, s.Y2); break;
    case iskCross: InvertCross(buffer, s.X1, s.Y1); break;
    case iskNone: break;
    }
}

} // namespace vistrel
