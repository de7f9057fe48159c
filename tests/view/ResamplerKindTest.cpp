// The resampler kinds the pane tests read, and the pane's choice per magnification type.
#include <gtest/gtest.h>

#include "ResamplerKind.h"
#include "platform/graphics/DCM32_Resamplers.h"

namespace vistrel::test {

// The casts are tried in order and the first that holds decides, so a class derived from another
// one listed here has to be asked for before its base.
TResamplerKind ResamplerKind(const TPlmBitmap32& bitmap) {
    const TCustomResampler* r = &bitmap.Resampler();
    if (dynamic_cast<const TDraftResampler*>(r)) return rkDraft;
    if (dynamic_cast<const TLinearResampler*>(r)) return rkLinear;
    if (dynamic_cast<const TNearestResampler*>(r)) return rkNearest;
    if (dynamic_cast<const TKernelResampler*>(r)) return rkKernel;
    return rkOther;
}

// A new bitmap starts with the nearest resampler, and the cubic type is told only as a kernel
// resampler, not by which kernel.
TEST(ResamplerKind, TellsTheKinds) {
    TPlmBitmap32 b;
    EXPECT_EQ(ResamplerKind(b), rkNearest);
    b.SetResampler(std::make_unique<TDraftResampler>());
    EXPECT_EQ(ResamplerKind(b), rkDraft);
    b.SetResampler(CreateResampler(mftBILINEAR));
    EXPECT_EQ(ResamplerKind(b), rkLinear);
    b.SetResampler(CreateResampler(mftCUBIC));
    EXPECT_EQ(ResamplerKind(b), rkKernel);
}

} // namespace vistrel::test
