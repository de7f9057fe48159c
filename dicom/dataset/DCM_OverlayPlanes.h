#pragma once
// Graphic overlay planes (groups 6000 to 601E) folded into the image's overlay mask:
// one 16-bit word per pixel, bit k set where the k-th plane of type "G" (in group
// order) has a 1 bit. The 32-bit renderer paints the mask (DrawOverlayPlanes).
namespace vistrel {

class TDicomImage;

// At most this many planes are represented (the even groups 6000 to 601E).
inline constexpr int MaxOverlayPlanes = 16;

// Builds OverlayMask and OverlayPlaneCount once; nothing when the mask exists or
// (6000,0010) is absent. The groups are read from 6000 in steps of 2 up to the first
// without Overlay Rows; planes of another type than "G" are skipped and not counted.
// Overlay Data is a bit stream, pixel i being bit (i mod 8) of byte (i div 8); a plane
// sets at most Overlay Rows x Overlay Columns bits, no more than its data holds and
// none past the image's pixels, laid from pixel 0 row by row (Overlay Origin unused).
void LoadOverlayPlanes(TDicomImage& image);

} // namespace vistrel
