#pragma once
// A frame of an image becomes display pixels: the current frame is decoded on first
// use, turned and flipped into the displayed grid, windowed (colour per channel,
// monochrome through the renderer family), coloured by the palettes, stretched for a
// non-square pixel aspect and, for the 32-bit display path, rotated by a free angle;
// graphics sign, filter, overlay planes and overlay texts follow. The 24-bit export
// path has no blend, rotation, filter or overlay planes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/GraphicsTypes.h"

namespace vistrel {

class TBitmap;
class TCanvas;
class TDicomAttributes;
class TDicomImage;
class TPlmBitmap32;

// Renders the current frame into the bitmap, resizing it. False when the frame is
// missing, empty or does not decode (the 32-bit path then shows a red notice on a
// 512 x 512 bitmap). drawText adds the overlay texts.
bool DrawToBitmap32(TDicomImage& image, TPlmBitmap32& bitmap, bool drawText);
bool DrawToBitmap(TDicomImage& image, TBitmap& bitmap, bool drawText);

// The linear window of the colour path: channel values below Low give 0, above High
// 255, else Trunc(Factor * (v - Low)).
struct TColourWindow {
    int Low = 0;
    int High = 0;
    float Factor = 0;
    bool Invert = false;
};
// From the image's window; false when the window spans no value.
bool ColourWindowOf(const TDicomImage& image, TColourWindow& window);
// One colour pixel at (column, row) of the target: windowed, inverted, looked up in the
// palette covering it; opaque.
TColor32 WindowColourPixel(const TDicomImage& image, const TColourWindow& window, int column, int row, uint8_t r,
                           uint8_t g, uint8_t b);

// Pixels of the displayed grid whose overlay-mask word has any of the lowest
// OverlayPlaneCount bits set become opaque yellow. Nothing unless the mask covers
// Columns x Rows and the bitmap has the displayed grid's size.
void DrawOverlayPlanes(TDicomImage& image, TPlmBitmap32& bitmap);

// The image's annotations of every frame at (x, y), scaled: the screen mapping is set
// for that placement while they are painted, and put back afterwards.
void DrawAnnotations(TDicomImage& image, TPlmBitmap32& bitmap, int x, int y, float scale);

// The bitmap stretched into rect of the canvas (nearest neighbour, colour on colour).
void StretchBitmapToCanvas(TCanvas& canvas, const TRect& rect, const TBitmap& bitmap);

// The manufacturer text of data sets made from bitmaps; never the library's own text
// (which marks B, G, R colour frames).
inline const std::string BitmapDatasetManufacturer = "Pelmora";

// The bitmap's pixels as grey bytes, (30 R + 59 G + 11 B) div 100, rows top to bottom.
std::vector<uint8_t> BitmapGreyPixels(const TPlmBitmap32& bitmap);

// A new attribute list holding the bitmap as an 8-bit image with one frame of
// implicit VR little endian: mode 1 grey ((30 R + 59 G + 11 B) div 100), any other
// mode R, G, B interleaved.
std::unique_ptr<TDicomAttributes> BitmapToDataset(const TPlmBitmap32& bitmap, uint8_t mode);

// Gives the bitmap the resampler of the aspect stretch: a kernel resampler with the
// cubic kernel.
void SetAspectResampler(TPlmBitmap32& bitmap);

} // namespace vistrel
