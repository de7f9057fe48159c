#pragma once
// The mapping between a pane's screen pixels and the pixels of the image it shows,
// refilled by the view after every placement. Quarter turns count counter-clockwise
// and flips act on the turned picture, as in the rendering walk.
#include <cstdint>

#include "platform/graphics/GraphicsTypes.h"

namespace vistrel {

class TCoodZoom {
public:
    // Where the bitmap's top-left pixel lands on the screen.
    int32_t ScreenLeft = 0, ScreenTop = 0, ScreenRight = 0, ScreenBottom = 0;
    // Offsets into the rendered bitmap, added after the inverse zoom.
    int32_t SourceLeft = 0, SourceTop = 0, SourceRight = 0, SourceBottom = 0;
    double Zoom = 1.0;         // screen pixels per bitmap pixel
    double InverseZoom = 1.0;  // 1 / Zoom
    double PixelSpacing = 1.0; // centimetres per image pixel
    bool FlipHorizontal = false;
    bool FlipVertical = false;
    int32_t Rotation = 0;
    int32_t ImageWidth = 0, ImageHeight = 0;

    // Fills every field; a zoom of 0 keeps the inverse zoom as it was.
    void SetMapping(const TRect& screen, const TRect& source, double pixelSpacing, double zoom, int columns,
                    int rows, bool flipHorizontal, bool flipVertical, int rotation);

    // A position of the displayed grid (flips and turns already applied) on the screen.
    int ImageToScreenX(float x) const;
    int ImageToScreenY(float y) const;

    // The image point of a screen pixel, as integral floats: the bitmap pixel it falls
    // in, taken back through the flips and turns as a grid point (C - x mirrors it), so
    // that the annotations' image-to-screen mapping puts the point on that screen pixel.
    float ScreenToImageX(int x, int y) const;
    float ScreenToImageY(int x, int y) const;

    // The image pixel shown under a screen pixel, whatever the flips and turns: what
    // the probe, the profile and the selection read.
    TPoint ScreenToPixel(int x, int y) const;

private:
    // A bitmap position taken back through the flips and then the quarter turns.
    void Unturn(double bx, double by, double& ix, double& iy) const;
    void ScreenToImage(int x, int y, float& imageX, float& imageY) const;
};

} // namespace vistrel
