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

void TCoodZoom::ScreenToImage(int x, int y, float& imageX, float& imageY) const {
    // The centre of the screen pixel is carried through flips and turns and only then
    // cut to a pixel index: cutting first would mirror a pixel's left edge onto its
    // neighbour's.
    double bx = (double(x) + 0.5 - ScreenLeft) * InverseZoom + SourceLeft;
    double by = (double(y) + 0.5 - ScreenTop) * InverseZoom + SourceTop;
    const bool sideways = Rotation == 1 || Rotation == 3;
    const double wd = sideways ? ImageHeight : ImageWidth;
    const double hd = sideways ? ImageWidth : ImageHeight;
    if (FlipHorizontal) bx = wd - bx;
    if (FlipVertical) by = hd - by;
    double ix, iy;
    switch (Rotation) {
    case 1: ix = ImageWidth - by; iy = bx; break;
    case 2: ix = ImageWidth - bx; iy = ImageHeight - by; break;
    case 3: ix = by; iy = ImageHeight - bx; break;
    default: ix = bx; iy = by; break;
    }
    imageX = float(Floor(ix));
    imageY = float(Floor(iy));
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
