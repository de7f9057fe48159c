// The pane's stretch of a rendered frame, apart from the image object's header (whose
// magnification-type enumeration shares names with the platform's).
#include "platform/graphics/DCM32.h"
#include "platform/graphics/DCM32_Resamplers.h"

namespace vistrel::bench {

void StretchLikeThePane(const TPlmBitmap32& frame, TPlmBitmap32& pane) {
    static const std::unique_ptr<TCustomResampler> cubic = CreateResampler(mftCUBIC);
    TPlmBitmap32& source = const_cast<TPlmBitmap32&>(frame);
    if (!dynamic_cast<const TKernelResampler*>(&source.Resampler())) source.SetResampler(cubic->Clone());
    const double fit = std::min(double(pane.Width()) / frame.Width(), double(pane.Height()) / frame.Height());
    const int w = int(frame.Width() * fit), h = int(frame.Height() * fit);
    const int x = (pane.Width() - w) / 2, y = (pane.Height() - h) / 2;
    pane.Draw({x, y, x + w, y + h}, frame.BoundsRect(), frame);
}

} // namespace vistrel::bench
