/*
 * Works out where a bitmap goes in a target and copies it there. Draw reuses the stored layout
 * until the size of the bitmap or of the target differs from the last one, then paints the black
 * strips and samples the pixels into the clipped destination.
 */
#include "dicom/view/DicomDirectDraw.h"

#include <vector>

#include "platform/runtime/Rounding.h"

namespace vistrel {

TDicomDirectDraw::TDicomDirectDraw() : FBitmap(std::make_unique<TBitmap>()) {}

TDicomDirectDraw::~TDicomDirectDraw() = default;

void TDicomDirectDraw::UpdateLayout(int width, int height) {
    int bw = FBitmap->Width(), bh = FBitmap->Height();
    if (bh < 1) return;
    FLayoutWidth = bw;
    FLayoutHeight = bh;
    FTargetWidth = width;
    FTargetHeight = height;
    FLayout = TDirectDrawLayout{};
    FLayout.Source = {0, 0, bw, bh};
    // Both ratios divide by a width.
    if (bw < 1 || width < 1 || height < 1) return;
    int w, h;
    if (FFit) {
        double r = double(bh) / bw, t = double(height) / width;
        // A bitmap flatter than the target fills the width, a taller one the height. 512 x 256 in
        // 400 x 400 has r = 0.5 and t = 1, so it becomes 400 x 200.
        if (r < t) {
            w = width;
            h = RoundInt(r * width);
        } else if (r > t) {
            w = RoundInt(height / r);
            h = height;
        } else {
            w = width;
            h = height;
        }
    } else {
        w = bw;
        h = bh;
    }
    FLayout.DestWidth = w;
    FLayout.DestHeight = h;
    FLayout.Zoom = double(w) / bw;
    FLayout.InverseZoom = w > 0 ? double(bw) / w : 0;
    if (FCentre) {
        // Negative when an unfitted bitmap is larger than the target, which crops it evenly on
        // both sides; Draw then paints no strip on that axis.
        FLayout.DestLeft = ClampToInt((int64_t(width) - w) / 2);
        FLayout.DestTop = ClampToInt((int64_t(height) - h) / 2);
    }
}

void TDicomDirectDraw::Draw(TPlmBitmap32& canvas, int width, int height) {
    const TBitmap& bmp = *FBitmap;
    if (bmp.Width() == 0 || bmp.Height() == 0 || width < 1 || height < 1) return;
    // Only sizes are compared, so a change of FFit or FCentre takes effect through a call of
    // UpdateLayout.
    if (bmp.Width() != FLayoutWidth || bmp.Height() != FLayoutHeight || width != FTargetWidth ||
        height != FTargetHeight)
        UpdateLayout(width, height);
    const TDirectDrawLayout& l = FLayout;
    int64_t right = int64_t(l.DestLeft) + l.DestWidth, bottom = int64_t(l.DestTop) + l.DestHeight;
    if (l.DestLeft > 0) {
        canvas.FillRect(0, 0, l.DestLeft, height, clBlack32);
        canvas.FillRect(ClampToInt(right), 0, width, height, clBlack32);
    }
    if (l.DestTop > 0) {
        canvas.FillRect(0, 0, width, l.DestTop, clBlack32);
        canvas.FillRect(0, ClampToInt(bottom), width, height, clBlack32);
    }
    FBitmapInfo.biWidth = bmp.Width();
    FBitmapInfo.biHeight = bmp.Height();

    // The inset destination, nearest neighbour: pixel i of a d-wide rectangle samples
    // source floor((i + 0.5) * s / d).
    int64_t dl = int64_t(l.DestLeft) + 1, dt = int64_t(l.DestTop) + 1;
    int64_t dw = int64_t(l.DestWidth) - 1, dh = int64_t(l.DestHeight) - 1;
    if (dw < 1 || dh < 1) return;
    TRect clip = IntersectRect(canvas.ClipRect(), {0, 0, width, height});
    // Clipping narrows the loop but not dl or dw, so a partly visible frame keeps its scale.
    int64_t x0 = std::max<int64_t>(dl, clip.Left), x1 = std::min<int64_t>(dl + dw, clip.Right);
    int64_t y0 = std::max<int64_t>(dt, clip.Top), y1 = std::min<int64_t>(dt + dh, clip.Bottom);
    if (x0 >= x1 || y0 >= y1) return;
    int64_t sw = bmp.Width(), sh = bmp.Height();
    // Integer form of the formula above: s = 4 and d = 2 give 1 and 3. For i below d the result
    // stays below s.
    auto index = [](int64_t i, int64_t s, int64_t d) { return (2 * i + 1) * s / (2 * d); };
    std::vector<int32_t> xs(size_t(x1 - x0));
    // Byte offsets of the source columns, 3 bytes a pixel, computed once for all rows.
    for (int64_t x = x0; x < x1; ++x) xs[size_t(x - x0)] = int32_t(index(x - dl, sw, dw) * 3);
    for (int64_t y = y0; y < y1; ++y) {
        const uint8_t* in = bmp.ScanLine(int(index(y - dt, sh, dh)));
        TColor32* out = canvas.ScanLine(int(y)) + x0;
        for (size_t i = 0; i < xs.size(); ++i) {
            const uint8_t* p = in + xs[i];
            out[i] = 0xFF000000u | (TColor32(p[2]) << 16) | (TColor32(p[1]) << 8) | p[0];
        }
    }
}

} // namespace vistrel
