#pragma once
// The 3D cursor's geometry: which image of another series lies nearest the cursor point,
// found through the lines along which those images cut the source image (or, when none
// cuts it, through Slice Location), and where the point lands on that image.
#include <optional>
#include <vector>

#include "dicom/dataset/DCM_Geometry.h"

namespace vistrel {

// The cursor point against one cut line (source image pixels): the distance to the line
// and the parameter of its nearest point (0 at the first end, 1 at the second). A line
// whose ends lie within 0.01 in both directions counts as absent: both -1.
struct TCursorLineHit {
    double Distance = -1;
    double T = -1;
};
TCursorLineHit CursorLineHit(const TVector2& point, const TSegment2& line);

// The index of the smallest distance that is at least 0 (ties keep the earlier one);
// -1 when every line is absent.
int NearestCursorLine(const std::vector<TCursorLineHit>& hits);

// The fallback over Slice Location: s is the source image's location. The first image
// is taken; each later one is taken while its |absolute location - |s|| is smaller than
// the best so far, and the walk stops at the first that is not. Images without the
// attribute (nullopt) are passed over. -1 when none was taken.
int NearestSliceLocation(double sourceLocation, const std::vector<std::optional<double>>& locations);

// first end + t x (second end - first end); false when the line has no direction.
bool PointAlongLine(const TSegment2& line, double t, TVector2& point);

} // namespace vistrel
