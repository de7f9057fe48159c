/*
 * Writes view settings into a TDicomImage and marks what the next paint has to redo. The plain
 * setters go through Change, which compares first, so storing the same value again causes no
 * redraw; SetBlend, SetBlendPercent and ResetView mark the image without comparing. Nothing is
 * drawn here. The last functions derive an overlay font size and hand the image's orientation to a
 * coordinate mapping.
 */
#include "dicom/dataset/DCM_ViewState.h"

#include <algorithm>

#include "dicom/dataset/DCM_DrawObjects.h"
#include "dicom/dataset/DCM_Image.h"
#include "platform/runtime/Rounding.h"

namespace vistrel {

namespace {

// Stores a differing value and raises the given flags.
template <typename T>
void Change(TDicomImage& image, T& field, T value, bool render, bool layout) {
    if (field == value) return;
    field = value;
    if (render) image.MarkImageChanged();
    if (layout) image.MarkGeometryChanged();
}

} // namespace

void SetZoom(TDicomImage& image, double zoom) {
    // A zoom outside the limits is dropped and the old one stays; NaN fails both comparisons and
    // is dropped too.
    if (zoom > 0.01 && zoom < 100) Change(image, image.Zoom, zoom, false, true);
}

void SetPanX(TDicomImage& image, double value) { Change(image, image.PanX, value, false, true); }
void SetPanY(TDicomImage& image, double value) { Change(image, image.PanY, value, false, true); }
void SetRotationAngle(TDicomImage& image, double degrees) { Change(image, image.RotationAngle, degrees, true, true); }
void SetFlipHorizontal(TDicomImage& image, bool value) { Change(image, image.FlipHorizontal, value, true, false); }
void SetFlipVertical(TDicomImage& image, bool value) { Change(image, image.FlipVertical, value, true, false); }
void SetRotation(TDicomImage& image, int quarterTurns) { Change(image, image.Rotation, quarterTurns, true, false); }
void SetCurrentFrame(TDicomImage& image, int index) { Change(image, image.CurrentFrame, index, true, false); }
int GetCurrentFrame(const TDicomImage& image) { return image.CurrentFrame; }
void SetCineFrame(TDicomImage& image, int position) { Change(image, image.CineFrame, position, true, false); }
void SetImageChanged(TDicomImage& image, bool value) {
    // Raising goes through the image's method, while clearing writes the flag directly and so adds
    // no raise.
    if (value) image.MarkImageChanged();
    else image.ImageChanged = false;
}

void SetGeometryChanged(TDicomImage& image, bool value) {
    if (value) image.MarkGeometryChanged();
    else image.GeometryChanged = false;
}

void SetBlend(TDicomImage& image, bool value) {
    image.MarkImageChanged();
    // True without a partner or percent leaves Blend as it was; it does not force it to false.
    if (!value) image.Blend = false;
    else if (image.BlendAttributes && image.BlendPercent > 0) image.Blend = true;
}

void SetBlendPercent(TDicomImage& image, int percent) {
    if (percent < 1 || percent > 100) return;
    // Blend itself is not touched, so the percent has to be set before SetBlend(true), which tests
    // it.
    image.BlendPercent = percent;
    image.MarkImageChanged();
}

void SetMeasureUnitMM(TDicomImage& image, bool value) {
    image.MeasureUnitMM = value;
    for (int i = 0; i < image.DrawObjects->GetCount(); ++i) image.DrawObjects->GetItem(i)->SetUnitMM(value);
}

int OverlayFontSize(const TDicomImage& image, int width, int height) {
    int basis;
    switch (image.FontBasis) {
    case 0: basis = width; break;
    case 1: basis = height; break;
    case 2: basis = std::max(width, height); break;
    default: basis = std::min(width, height); break;
    }
    // For a 512 by 400 bitmap with basis 3 and 5 percent, the smaller side counts: 400 * 5 / 100 =
    // 20.
    return RoundInt(basis * image.FontPercent / 100);
}

int TDicomDrawObjects::OverlayFontSize(int width, int height) const {
    RequireImage();
    // The qualifier is needed: a plain OverlayFontSize would find this member, which takes no
    // image.
    return vistrel::OverlayFontSize(*Image, width, height);
}

void ResetView(TDicomImage& image) {
    // The fields below are written directly, not through the setters, so this function marks the
    // image once instead of once per field.
    image.MarkImageChanged();
    image.RotationAngle = 0;
    image.FilterIndex = -1;
    image.SetKeepOriginal(false);
    image.Invert = false;
    image.Rotation = 0;
    image.FlipVertical = false;
    image.FlipHorizontal = false;
    TDicomAttributes& a = *image.Attributes;
    image.WindowCenter = a.GetInteger(0x0028, 0x1050);
    image.WindowWidth = a.GetInteger(0x0028, 0x1051);
    image.ClearPalettes();
    image.ReadPixelSpacing();
    image.Zoom = 1.0;
    image.PanX = 0;
    image.PanY = 0;
}

void SetViewMapping(const TDicomImage& image, TCoodZoom& mapping, const TRect& screen, const TRect& source,
                    double pixelSpacing, double zoom) {
    // RotationAngle is not passed on because it is already rendered into the bitmap; the mapping
    // gets only flips and quarter turns.
    mapping.SetMapping(screen, source, pixelSpacing, zoom, image.Columns, image.Rows, image.FlipHorizontal,
                       image.FlipVertical, image.Rotation);
}

} // namespace vistrel
