/*
 * Writes measurement labels and recalculates them when an image's scale changes. A calibration
 * runs from ApplyCalibration, which derives the spacing, through SetCalibratedSpacing, which
 * stores it in image and attributes, to ApplyPixelSpacingToLabels, which has each label rewritten
 * by RefreshMeasurementLabel.
 */
#include "app/core/StudyLabels.h"

#include <cmath>

#include "dicom/dataset/DCM_DrawObject.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_PixelProbe.h"
#include "dicom/dataset/DicomAttribute.h"
#include "dicom/dataset/DicomAttributes.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

std::string RegionStatisticsLabel(TDicomImage& image, const TDicomDrawObject& object) {
    TRegionStatistics stats;
    // The object's points are image pixels already (the view's inverse mapping undid
    // flips and turns), so the pixels are read where they lie, unmirrored.
    DrawObjectRegionStatistics(
        object, image.Columns, image.Rows,
        [&image](int column, int row, double& value) { return RegionPixelValue(image, column, row, value); },
        image.PixelSpacingX, image.PixelSpacingY, stats);
    return Format("AV:%4.2f\r\nSD:%4.2f\r\nAR:%4.2f", {stats.Mean, stats.StdDev, stats.Area});
}

void RefreshMeasurementLabel(TDicomImage& image, TDicomDrawObject& object) {
    // The two region kinds are tested first; the other measurements are recognised by their place
    // between dkRuler and dkCross, so the order of the kind constants matters here.
    if (object.Kind == dkROICircle || object.Kind == dkROIRect) {
        object.Label = RegionStatisticsLabel(image, object);
    } else if (object.Kind >= dkRuler && object.Kind <= dkCross) {
        object.Label = object.GetMeasureText();
    }
}

void ApplyPixelSpacingToLabels(TDicomImage& image, double spacing) {
    // only for this call: MeasureText answers to OnMeasureText alone while it is set
    TDrawObjectImageEvent saved = std::move(image.OnMeasureText);
    image.OnMeasureText = [](TDicomImage& owner, TDicomDrawObject& object) { RefreshMeasurementLabel(owner, object); };
    // The destructor puts the saved handler back on every way out, an exception from
    // ApplyPixelSpacing included.
    struct TRestore {
        TDicomImage& Image;
        TDrawObjectImageEvent& Saved;
        ~TRestore() { Image.OnMeasureText = std::move(Saved); }
    } restore{image, saved};
    image.ApplyPixelSpacing(spacing);
}

void SetCalibratedSpacing(TDicomImage& image, TDicomAttributes& attributes, double spacing) {
    image.PixelSpacingX = spacing;
    image.PixelSpacingY = spacing;
    TDicomAttribute* element = attributes.FindOrAdd(0x0028, 0x0030);
    // Centimetres become millimetres: a spacing of 0.05 is stored as 0.5 in both values.
    element->SetAsFloat(0, spacing * 10);
    element->SetAsFloat(1, spacing * 10);
    ApplyPixelSpacingToLabels(image, spacing);
}

// A line from (10,10) to (40,50) is 50 pixels long; with a CalibrationLength of 5 the spacing is
// 0.1 cm per pixel, stored as 1 mm.
bool ApplyCalibration(TDicomImage& image, TDicomAttributes& attributes, const TDicomDrawObject& line) {
    if (line.GetPointCount() < 2) return false;
    const double dx = double(line.GetX(0)) - line.GetX(1), dy = double(line.GetY(0)) - line.GetY(1);
    const double d = std::sqrt(dx * dx + dy * dy);
    // Written as a negation so that NaN is refused along with zero; this also keeps the division
    // below from dividing by zero.
    if (!(d > 0)) return false;
    const double s = line.CalibrationLength / d;
    if (!(s > 0) || !std::isfinite(s)) return false;
    SetCalibratedSpacing(image, attributes, s);
    return true;
}

} // namespace vistrel
