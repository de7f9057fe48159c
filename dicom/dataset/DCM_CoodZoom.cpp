#include "dicom/dataset/DCM_CoodZoom.h"

#include "platform/runtime/Rounding.h"

namespace vistrel {

void TCoodZoom::SetMapping(const TRect& screen, const TRect& source, double pixelSpacing, double zoom,
                           int columns, int rows, bool flipHorizontal, bool flipVertical, int rotation) {
    ImageWidth = columns;
    ImageHeight = rows;
    Zoom = zoom;
    if (zoom != 0) InverseZoom = 1 / zoom;
    PixelSpacing = pixelSpacing;
    ScreenLeft = screen.Left;
    ScreenTop = screen.Top;
    ScreenRight = screen.Right;
    ScreenBottom = screen.Bottom;
    SourceLeft = source.Left;
    SourceTop = source.Top;
    SourceRight = source.Right;
    SourceBottom = source.Bottom;
    FlipHorizontal = flipHorizontal;
    FlipVertical = flipVertical;
    Rotation = rotation;
}

int TCoodZoom::ImageToScreenX(float x) const { return TruncInt(double(x) * Zoom + ScreenLeft); }
int TCoodZoom::ImageToScreenY(float y) const { return TruncInt(double(y) * Zoom + ScreenTop); }

void TCoodZoom::Unturn(double bx, double by, double& ix, double& iy) const {
    const bool sideways = Rotation == 1 || Rotation == 3;
    const double wd = sideways ? ImageHeight : ImageWidth;
    const double hd = sideways ? ImageWidth : ImageHeight;
    if (FlipHorizontal) bx = wd - bx;
    if (FlipVertical) by = hd - by;
    switch (Rotation) {
    case 1: ix = ImageWidth - by; iy = bx; break;
    case 2: ix = ImageWidth - bx; iy = ImageHeight - by; break;
    case 3: ix = by; iy = ImageHeight - bx; break;
    default: ix = bx; iy = by; break;
    }
}

void TCoodZoom::ScreenToImage(int x, int y, float& imageX, float& imageY) const {
    // Cut to a bitmap pixel first; the flips and turns then act on whole grid points.
    double ix, iy;
    Unturn(double(Trunc((double(x) - ScreenLeft) * InverseZoom + SourceLeft)),
           double(Trunc((double(y) - ScreenTop) * InverseZoom + SourceTop)), ix, iy);
    imageX = float(ix);
    imageY = float(iy);
}

TPoint TCoodZoom::ScreenToPixel(int x, int y) const {
    // The centre of the screen pixel goes through the flips and turns and only then is
    // cut to a pixel index (C - x of a centre is the mirrored pixel's centre).
    double ix, iy;
    Unturn((double(x) + 0.5 - ScreenLeft) * InverseZoom + SourceLeft,
           (double(y) + 0.5 - ScreenTop) * InverseZoom + SourceTop, ix, iy);
    return {Floor(ix), Floor(iy)};
}

float TCoodZoom::ScreenToImageX(int x, int y) const {
    float ix, iy;
    ScreenToImage(x, y, ix, iy);
    return ix;
}

float TCoodZoom::ScreenToImageY(int x, int y) const {
    float ix, iy;
    ScreenToImage(x, y, ix, iy);
    return iy;
}

} // namespace vistrel
