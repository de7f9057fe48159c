#pragma once
// The view state of a TDicomImage changed the way a view changes it: each setter
// stores a value that differs and raises the re-render flag (ImageChanged) or the
// re-layout flag (GeometryChanged), each raise counted in ChangeCount; only the view
// clears the flags after painting. They take the image first until the image object
// carries them as members. The annotation list's OverlayFontSize is defined here, by
// the image's font rule.
#include "dicom/dataset/DCM_CoodZoom.h"

namespace vistrel {

class TDicomImage;

// Accepted only within 0.01 < zoom < 100 (ends excluded); re-layout.
void SetZoom(TDicomImage& image, double zoom);
void SetPanX(TDicomImage& image, double value);
void SetPanY(TDicomImage& image, double value);
// The free angle (degrees) is rendered into the bitmap: re-render and re-layout.
void SetRotationAngle(TDicomImage& image, double degrees);
void SetFlipHorizontal(TDicomImage& image, bool value);
void SetFlipVertical(TDicomImage& image, bool value);
// Quarter turns, counter-clockwise; the system passes 0..3.
void SetRotation(TDicomImage& image, int quarterTurns);
void SetCurrentFrame(TDicomImage& image, int index);
int GetCurrentFrame(const TDicomImage& image);
void SetCineFrame(TDicomImage& image, int position);
void SetImageChanged(TDicomImage& image, bool value);
void SetGeometryChanged(TDicomImage& image, bool value);
// False turns blending off; True turns it on only with a partner and a percent above 0.
// Re-render in any case.
void SetBlend(TDicomImage& image, bool value);
// Accepted only within 1..100; re-render.
void SetBlendPercent(TDicomImage& image, int percent);
// New annotations take the unit from the image; the existing ones get it here.
void SetMeasureUnitMM(TDicomImage& image, bool value);

// Overlay font size for a bitmap: the basis by the image's font basis (0 width,
// 1 height, 2 the larger, 3 the smaller) times its percent, rounded half to even.
int OverlayFontSize(const TDicomImage& image, int width, int height);

// Back to the view of a newly read image (window, spacing and orientation from the
// data set; no palettes, kept copies, filter, zoom or pan).
void ResetView(TDicomImage& image);

// Fills `mapping` for the image as the view placed it (size, flips and turns from the
// image).
void SetViewMapping(const TDicomImage& image, TCoodZoom& mapping, const TRect& screen, const TRect& source,
                    double pixelSpacing, double zoom);

} // namespace vistrel
