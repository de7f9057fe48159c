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

// A measurement's label again at the image's spacing: the statistics label of the region
// kinds, the measure text of the line, polygon, volume, angle and cross kinds. Texts,
// arrows, reference lines and the other kinds keep the labels they were given.
void RefreshMeasurementLabel(TDicomImage& image, TDicomDrawObject& object);

// TDicomImage::ApplyPixelSpacing with OnMeasureText set to RefreshMeasurementLabel for the
// call: every annotation of the image but the calibration line takes the new scale.
void ApplyPixelSpacingToLabels(TDicomImage& image, double spacing);

// The image takes spacing (centimetres per pixel) in both directions, Pixel Spacing
// (0028,0030) gets it in millimetres (DICOM decimal strings keep "."), and the image's
// labels follow (ApplyPixelSpacingToLabels).
void SetCalibratedSpacing(TDicomImage& image, TDicomAttributes& attributes, double spacing);

// A calibration line of known length (centimetres) over d image pixels sets the spacing
// s = length / d (SetCalibratedSpacing). False, nothing changed, for a line without
// length or a spacing that is not positive.
bool ApplyCalibration(TDicomImage& image, TDicomAttributes& attributes, const TDicomDrawObject& line);

} // namespace vistrel
