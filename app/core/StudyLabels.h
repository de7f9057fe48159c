#pragma once
// The study window's measurement labels: the statistics label of the region annotations
// and the calibration of a line of known length.
#include <string>

namespace vistrel {

class TDicomAttributes;
class TDicomDrawObject;
class TDicomImage;

// "AV:%4.2f\r\nSD:%4.2f\r\nAR:%4.2f" with the mean, standard deviation and area (square
// centimetres) of the region's pixels in the user's separators. The corners (image pixels,
// rounded) are taken in either order and cut to the image; a dkROICircle counts only the
// pixels inside its circle. Nothing counts on colour images or outside the image: zeros.
std::string RegionStatisticsLabel(TDicomImage& image, const TDicomDrawObject& object);

// A calibration line of known length (centimetres) over d image pixels sets the spacing
// s = length / d on the image (centimetres per pixel) and writes s x 10 into both values of
// Pixel Spacing (0028,0030) (millimetres; DICOM decimal strings keep "."). False, nothing
// changed, for a line without length or a spacing that is not positive.
bool ApplyCalibration(TDicomImage& image, TDicomAttributes& attributes, const TDicomDrawObject& line);

} // namespace vistrel
