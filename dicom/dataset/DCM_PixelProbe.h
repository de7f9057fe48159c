#pragma once
// The read-only questions a view asks of the decoded pixels of an image's current
// frame: the density probe's text, one pixel's value, the values along a line, the
// statistics of a rectangle and an automatic window over it. They read the frame as
// decoding leaves it (float modality values in float mode, colour frames in the
// decoder's layout by planar configuration) with the image's rescale, padding, flips
// and pixel spacing.
//
// Coordinates are image pixels from 0. A pixel outside the image reads 0; rectangles
// and lines are cut to the image. Without a frame list, or when the frame does not hold
// Columns x Rows pixels of its layout, nothing is read.
//
// The image's default annotation labels (TDicomImage::MeasureText, StatisticsText) are
// defined here: a region object's label is its statistics.
#include <string>
#include <vector>

namespace vistrel {

class TDicomImage;
class TDicomImageData;

using TDCMIntegerArray = std::vector<int>;

// Colour: "R=%d,G=%d,B=%d" of the samples as stored, 16- and 32-bit ones too (red and
// blue swapped for planar configuration 2);
// 8- and 16-bit frames: the modality value; float mode: "%f" of the sample.
void PixelValueText(TDicomImage& image, int column, int row, std::string& text);

// Colour "RGB", "YBR_FULL" and "YBR_FULL_422": the pixel's bytes (wide samples
// narrowed to 8 bits as the display shows them) as first << 16 | second << 8 | third,
// other colour 0; monochrome the modality value (16-bit frames
// with the padding rule), float mode the sample truncated toward zero. A null frame is
// the current one; another frame is read only once it is decoded.
int GetPixelValue(TDicomImage& image, TDicomImageData* frame, int column, int row);

// L := Trunc of the line's length; L + 1 values from (x1, y1) on, a step of 1/L of the
// line after each, each the pixel nearest to the point (Trunc(x + 0.5)). A line
// reaching out of the image is first cut to it. Returns L; 0 (values untouched) when
// L <= 0 or nothing of the line lies on the image.
int GetLineProfile(TDicomImage& image, TDCMIntegerArray& values, double x1, double y1, double x2, double y2);

// The value that the statistics count for one pixel (monochrome frames): the modality
// value (8-bit), the float sample truncated toward zero (float mode), or the padding
// rule, else the modality value (16-bit). False outside the image or without a usable
// frame. Statistics of other regions (circles) count pixels with it.
bool RegionPixelValue(TDicomImage& image, int column, int row, double& value);

// Mean, standard deviation and area (square centimetres) of the pixels of a rectangle
// given by two corners in any order, edges included, mirrored by the image's flips.
// Monochrome only; results are left unset for colour images and for a rectangle with
// no pixel on the image.
void RegionStatistics(TDicomImage& image, int left, int top, int right, int bottom, double& mean, double& stdDev,
                      double& area);

// The window over a rectangle (corners as for RegionStatistics): colour images get
// width 255 and centre 128; monochrome ones the range of the samples in modality
// units, width Trunc(max) - Trunc(min) and centre Trunc(min) + width div 2. The image
// is marked for re-render; a rectangle with no pixel on the image changes nothing.
void AutoWindowRegion(TDicomImage& image, int left, int top, int right, int bottom);

} // namespace vistrel
