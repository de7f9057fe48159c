#pragma once
// The renderer family of TDicomImage over the window/level walk (DCM_Render.h): each
// member reads the image's geometry, pixel-value model, window and view state, decodes
// the frames it needs, and renders into a bitmap sized to the displayed grid. They take
// the image first until the image object carries them as members.
//
// Every member checks its frames with the image's frame guard first; 32-bit integer
// samples are windowed as floats in modality units; Bits Allocated 1 frames (unpacked
// to 0 and 1) are shown as 0 and 255; subtraction decodes its first frame; blending
// happens only with a decoded partner of the same geometry, otherwise the current frame
// is shown alone.
#include "dicom/dataset/DCM_Render.h"

namespace vistrel {

class TDicomImage;

TRenderStatus RenderSigned16(TDicomImage& image, TPlmBitmap32& target);
TRenderStatus RenderUnsigned16(TDicomImage& image, TPlmBitmap32& target);
TRenderStatus RenderFloat(TDicomImage& image, TPlmBitmap32& target);
TRenderStatus Render8(TDicomImage& image, TPlmBitmap32& target);
TRenderStatus RenderSigned16Subtract(TDicomImage& image, TPlmBitmap32& target);
TRenderStatus RenderUnsigned16Subtract(TDicomImage& image, TPlmBitmap32& target);
TRenderStatus RenderFloatSubtract(TDicomImage& image, TPlmBitmap32& target);
TRenderStatus Render8Subtract(TDicomImage& image, TPlmBitmap32& target);
TRenderStatus RenderSigned16Blend(TDicomImage& image, TPlmBitmap32& target);
TRenderStatus RenderUnsigned16Blend(TDicomImage& image, TPlmBitmap32& target);
TRenderStatus RenderFloatBlend(TDicomImage& image, TPlmBitmap32& target);

TRenderStatus RenderSigned16To24(TDicomImage& image, TBitmap& target);
TRenderStatus RenderUnsigned16To24(TDicomImage& image, TBitmap& target);
TRenderStatus RenderFloatTo24(TDicomImage& image, TBitmap& target);
TRenderStatus Render8To24(TDicomImage& image, TBitmap& target);
TRenderStatus RenderSigned16SubtractTo24(TDicomImage& image, TBitmap& target);
TRenderStatus RenderUnsigned16SubtractTo24(TDicomImage& image, TBitmap& target);
TRenderStatus RenderFloatSubtractTo24(TDicomImage& image, TBitmap& target);
TRenderStatus Render8SubtractTo24(TDicomImage& image, TBitmap& target);

// The colour path of the current frame (planar configurations 0, 1, 2). The 32-bit
// target takes a width of 128 as "not yet known" too.
TRenderStatus RenderColourFrame(TDicomImage& image, TPlmBitmap32& target);
TRenderStatus RenderColourFrame(TDicomImage& image, TBitmap& target);

// The pixels of the current frame by the image's choice: the colour path unless the
// photometric text begins with "MONO", else the member that Bits Allocated, the
// subtraction and blend flags, float mode and the unsigned flag select.
TRenderStatus RenderFramePixels(TDicomImage& image, TPlmBitmap32& target);
TRenderStatus RenderFramePixels(TDicomImage& image, TBitmap& target);

} // namespace vistrel
