// The aspect stretch's resampler, apart from the image object's header (whose
// magnification-type enumeration shares names with the platform's).
#include "dicom/dataset/DCM_FrameRender.h"

#include "platform/graphics/DCM32_Resamplers.h"

namespace vistrel {

void SetAspectResampler(TPlmBitmap32& bitmap) {
    bitmap.SetResampler(std::make_unique<TKernelResampler>(std::make_unique<TCubicKernel>()));
}

} // namespace vistrel
