/*
 * Gives a pane's image control a new resampler, chosen by magnification type or the draft one.
 */
#include "dicom/view/PaneResampler.h"

#include "platform/graphics/DCM32_Resamplers.h"
#include "platform/graphics/Image32.h"

namespace vistrel {

void SetPaneResampler(TPlmCustomImage32& control, int type) {
    // the image object numbers them none, bilinear, replicate, cubic
    switch (type) {
    case 0: control.SetResampler(CreateResampler(mftNONE)); break;
    case 1: control.SetResampler(CreateResampler(mftBILINEAR)); break;
    case 2: control.SetResampler(CreateResampler(mftREPLICATE)); break;
    // Cubic is number 3, but negative and larger numbers end here too, so a resampler is set for
    // any type.
    default: control.SetResampler(CreateResampler(mftCUBIC)); break;
    }
}

void SetPaneDraftResampler(TPlmCustomImage32& control) { control.SetResampler(std::make_unique<TDraftResampler>()); }

} // namespace vistrel
