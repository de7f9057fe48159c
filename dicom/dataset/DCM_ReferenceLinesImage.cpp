// The image-object side of the reference lines: geometry of an image object
// and its information lines. Kept apart from the plane arithmetic, which works
// on TReferenceGeometry alone.
#include <string>

#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_ReferenceLines.h"
#include "dicom/dataset/DCM_Selection.h"
#include "platform/graphics/DCM32.h"
#include "platform/runtime/Rounding.h"

namespace vistrel {

TReferenceGeometry ReferenceGeometryOf(TDicomImage& image) {
    TReferenceGeometry g;
    g.Columns = image.Columns;
    g.Rows = image.Rows;
    // the image object keeps centimetres
    g.ColumnSpacing = image.PixelSpacingX * 10;
    // X spacing goes with columns and Y with rows; 0.05 cm becomes 0.5 mm, the unit
    // TReferenceGeometry expects.
    g.RowSpacing = image.PixelSpacingY * 10;
    TImagePlane plane;
    image.GetImagePlane(plane);
    g.Position = plane.Origin;
    g.RowDirection = plane.Row;
    g.ColumnDirection = plane.Column;
    g.Normal = plane.Normal;
    return g;
}

bool CalcReferenceLine(TDicomAttributes& image, TDicomAttributes& localizer, TReferenceLine& line) {
    // Cleared before the image lookups, so the early return below also leaves an all-zero line.
    line = {};
    TDicomImage* a = ImageOf(&image);
    TDicomImage* b = ImageOf(&localizer);
    if (!a || !b) return false;
    // Argument order matters: the first geometry supplies the cutting plane, the second the pixel
    // grid in which the line is expressed.
    return CalcReferenceLine(ReferenceGeometryOf(*a), ReferenceGeometryOf(*b), line);
}

void DrawInfoLines(TDicomImage& image, TPlmBitmap32& bitmap, double x, double y) {
    // The font colour is not restored, so later text on this bitmap stays blue unless the caller
    // sets it again.
    bitmap.Font.Color = clBlue32;
    const int h = bitmap.TextHeight("1");
    for (size_t i = 0; i < image.InfoLines.size(); ++i) {
        const std::string& entry = image.InfoLines[i];
        // Only the first '=' splits: "a=b=c" gives "a:" and "b=c", while an entry without one
        // becomes a name with an empty value.
        const size_t eq = entry.find('=');
        const std::string name = (eq == std::string::npos ? entry : entry.substr(0, eq)) + ":";
        const std::string value = eq == std::string::npos ? std::string() : entry.substr(eq + 1);
        const int top = TruncInt(y + double(i) * h);
        // Subtracting the measured width right-aligns the names: with x = 100 and a 42-pixel name,
        // it starts at 58 and its value at 101.
        bitmap.TextOut(TruncInt(x - bitmap.TextWidth(name)), top, name);
        bitmap.TextOut(TruncInt(x + 1), top, value);
    }
}

} // namespace vistrel
