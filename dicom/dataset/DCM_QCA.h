#pragma once
// The two cardiac measurements that are computed while they are painted: dkQCA, a
// quantitative coronary analysis from five measured diameters, and dkCA, two wall
// contours joined by their nearest-point chords. Part of the drawing object's painting
// (DCM_DrawObject), one concern with it.
#include "platform/graphics/DCM32.h"

namespace vistrel {

class TDicomDrawObject;

// Pairs of points as diameters: proximal reference, stenosis begin, minimum, stenosis
// end, distal reference; each complete pair is drawn with its length in centimetres,
// and a complete fifth pair adds the stenosis summary and the two walls.
void PaintQCA(TDicomDrawObject& object, TPlmBitmap32& bitmap);
// The contours, and once the second has 3 points, the chords from every point of
// each contour to the nearest point of the other.
void PaintCA(TDicomDrawObject& object, TPlmBitmap32& bitmap);

} // namespace vistrel
