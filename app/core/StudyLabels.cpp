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

bool ApplyCalibration(TDicomImage& image, TDicomAttributes& attributes, const TDicomDrawObject& line) {
    if (line.GetPointCount() < 2) return false;
    const double dx = double(line.GetX(0)) - line.GetX(1), dy = double(line.GetY(0)) - line.GetY(1);
    const double d = std::sqrt(dx * dx + dy * dy);
    if (!(d > 0)) return false;
    const double s = line.CalibrationLength / d;
    if (!(s > 0) || !std::isfinite(s)) return false;
    image.PixelSpacingX = s;
    image.PixelSpacingY = s;
    TDicomAttribute* spacing = attributes.FindOrAdd(0x0028, 0x0030);
    spacing->SetAsFloat(0, s * 10);
    spacing->SetAsFloat(1, s * 10);
    image.ApplyPixelSpacing(s);
    return true;
}

} // namespace vistrel
