#pragma once
// Reference lines: the line along which the plane of one image cuts a
// localizer (scout) image, in localizer pixels. The lines are drawn as
// dkReferenceLine annotations of the localizer's image.
#include <array>
#include <string>

#include "dicom/dataset/DCM_Geometry.h"

namespace vistrel {

class TDicomAttributes;
class TDicomDataset;
class TDicomDrawObject;
class TDicomImage;
class TPlmBitmap32;

// Localizer pixel coordinates; all zero when there is no line.
using TReferenceLine = TSegment2;

// What the computation needs of an image, spacings in millimetres.
struct TReferenceGeometry {
    int Columns = 0;
    int Rows = 0;
    double ColumnSpacing = 0;  // between columns (Pixel Spacing value 1)
    double RowSpacing = 0;     // between rows (Pixel Spacing value 0)
    std::array<double, 3> Position{};
    std::array<double, 3> RowDirection{};
    std::array<double, 3> ColumnDirection{};
    std::array<double, 3> Normal{};
};

// The line of image on localizer; false (line all zero) when the planes do not
// cut, fewer than two edge points are found, the geometry is degenerate or not
// finite, or the clipped line is a point.
bool CalcReferenceLine(const TReferenceGeometry& image, const TReferenceGeometry& localizer, TReferenceLine& line);

// The same for two attribute lists through their image objects; false when
// either has none.
bool CalcReferenceLine(TDicomAttributes& image, TDicomAttributes& localizer, TReferenceLine& line);

// The geometry of an image object (its plane, size and spacing).
TReferenceGeometry ReferenceGeometryOf(TDicomImage& image);

// Image Type (0008,0008) value 2, trimmed, is "LOCALIZER".
bool IsLocalizerImage(TDicomAttributes* attributes);
bool IsLocalizerDataset(TDicomDataset* dataset);

// Adds a finished dkReferenceLine annotation to the localizer's image with the two
// ends, the label and the index of the data set it stands for; returns it.
TDicomDrawObject* AddReferenceLine(TDicomImage& localizer, const TReferenceLine& line, const std::string& label,
                                   int datasetIndex);
// Frees every dkReferenceLine annotation of the image.
void RemoveReferenceLines(TDicomImage& image);
// The data-set index of the last reference line near the image point; -1 when none.
int ReferenceLineAt(TDicomImage& image, int x, int y);

// The image's information lines ("name=value") in blue: line i at height
// Trunc(y + i * h), h the text height of "1"; "name:" ending at x, the value
// from Trunc(x + 1).
void DrawInfoLines(TDicomImage& image, TPlmBitmap32& bitmap, double x, double y);

} // namespace vistrel
