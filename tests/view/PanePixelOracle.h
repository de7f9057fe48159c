#pragma once
// The image pixel under a screen pixel's centre of a pane, taken back through the flips
// and the counter-clockwise quarter turns of the rendering walk, and the image point an
// annotation takes there (the top-left corner of the bitmap pixel clicked, taken back as
// a grid point), written out here as test oracles independent of the pane's own mapping.
#include <cmath>

#include "dicom/dataset/DCM_Image.h"
#include "dicom/view/CustomDicomImage.h"

namespace vistrel::test {

inline TPoint ImagePixelUnder(const TCustomDicomImage& pane, const TDicomImage& image, TPoint screen) {
    const int bx = int(std::floor((screen.X + 0.5 - std::round(pane.BitmapLeft())) / double(pane.Scale())));
    const int by = int(std::floor((screen.Y + 0.5 - std::round(pane.BitmapTop())) / double(pane.Scale())));
    const bool turned = image.Rotation % 2 == 1;
    const int wd = turned ? image.Rows : image.Columns, hd = turned ? image.Columns : image.Rows;
    const int u = image.FlipHorizontal ? wd - 1 - bx : bx, v = image.FlipVertical ? hd - 1 - by : by;
    switch (image.Rotation) {
    case 1: return {image.Columns - 1 - v, u};
    case 2: return {image.Columns - 1 - u, image.Rows - 1 - v};
    case 3: return {v, image.Rows - 1 - u};
    default: return {u, v};
    }
}

inline TPoint ImagePointUnder(const TCustomDicomImage& pane, const TDicomImage& image, TPoint screen) {
    const int bx = int(std::trunc((screen.X - std::round(pane.BitmapLeft())) / double(pane.Scale())));
    const int by = int(std::trunc((screen.Y - std::round(pane.BitmapTop())) / double(pane.Scale())));
    const bool turned = image.Rotation % 2 == 1;
    const int wd = turned ? image.Rows : image.Columns, hd = turned ? image.Columns : image.Rows;
    const int u = image.FlipHorizontal ? wd - bx : bx, v = image.FlipVertical ? hd - by : by;
    switch (image.Rotation) {
    case 1: return {image.Columns - v, u};
    case 2: return {image.Columns - u, image.Rows - v};
    case 3: return {v, image.Rows - u};
    default: return {u, v};
    }
}

} // namespace vistrel::test
