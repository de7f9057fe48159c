#pragma once
// The kind of a bitmap's resampler, told where the image object's header is not seen.
namespace vistrel {
class TPlmBitmap32;
namespace test {
enum TResamplerKind { rkNearest, rkLinear, rkDraft, rkKernel, rkOther };
TResamplerKind ResamplerKind(const TPlmBitmap32& bitmap);
} // namespace test
} // namespace vistrel
