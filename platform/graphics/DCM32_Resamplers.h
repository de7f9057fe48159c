#pragma once
// Resamplers: how a bitmap is stretched into a rectangle and sampled at a point.
// Destination pixel x of a dw-wide rectangle samples source position
// u = (x + 0.5) * sw / dw - 0.5 (pixel centres at whole numbers); positions past the
// edges take the edge pixel. Equal sizes copy the pixels unchanged whatever the resampler.
// One concern with DCM32: the bitmap stretches through a resampler, a resampler reads and
// writes bitmaps.
#include <memory>

#include "platform/graphics/DCM32.h"

namespace vistrel {

enum TMagnificationType { mftNONE, mftBILINEAR, mftCUBIC, mftREPLICATE };

class TCustomResampler {
public:
    virtual ~TCustomResampler() = default;
    virtual std::unique_ptr<TCustomResampler> Clone() const = 0;

    // Stretches srcRect of src (clipped to src) into dstRect of dst, writing only the pixels
    // inside dstClip and dst's bounds. Empty rectangles draw nothing.
    void Resample(TPlmBitmap32& dst, const TRect& dstRect, const TRect& dstClip, const TPlmBitmap32& src,
                  const TRect& srcRect) const;

    // The colour at (x, y) of src, pixel centres at whole coordinates, edges clamped.
    // src must not be empty.
    virtual TColor32 GetSampleFloat(const TPlmBitmap32& src, double x, double y) const = 0;

    // One axis of a stretch: destination pixels [first, last) of a dw-wide rectangle
    // from a sw-wide source; both sizes above 0.
    struct TAxis {
        int64_t Size = 0;      // sw
        int64_t DstSize = 0;   // dw
        int64_t First = 0;     // first destination pixel written, relative to the rectangle
        int64_t Count = 0;     // pixels written
    };

protected:
    // Writes the area of dst from (dstX, dstY), ax.Count x ay.Count pixels, of a stretch of
    // the source rectangle src (inside the bitmap) to ax.DstSize x ay.DstSize.
    virtual void Stretch(TPlmBitmap32& dst, int dstX, int dstY, const TAxis& ax, const TAxis& ay,
                         const TPlmBitmap32& src, const TRect& srcRect) const = 0;
};

// Nearest: source pixel floor((x + 0.5) * sw / dw), computed in integers.
class TNearestResampler : public TCustomResampler {
public:
    std::unique_ptr<TCustomResampler> Clone() const override { return std::make_unique<TNearestResampler>(); }
    TColor32 GetSampleFloat(const TPlmBitmap32& src, double x, double y) const override;

protected:
    void Stretch(TPlmBitmap32& dst, int dstX, int dstY, const TAxis& ax, const TAxis& ay, const TPlmBitmap32& src,
                 const TRect& srcRect) const override;
};

// Linear: u clamped to [0, sw - 1], pixel i = floor(u) and its right neighbour, weight of the
// neighbour w = round-half-up(256 * (u - i)) (a weight of 256 moves on to the next pixel);
// per channel v = (top * (256 - wy) + bottom * wy + 32768) >> 16 with
// top = c00 * (256 - wx) + c10 * wx, all in integers.
class TLinearResampler : public TCustomResampler {
public:
    std::unique_ptr<TCustomResampler> Clone() const override { return std::make_unique<TLinearResampler>(); }
    TColor32 GetSampleFloat(const TPlmBitmap32& src, double x, double y) const override;

protected:
    void Stretch(TPlmBitmap32& dst, int dstX, int dstY, const TAxis& ax, const TAxis& ay, const TPlmBitmap32& src,
                 const TRect& srcRect) const override;
};

// Draft: when either axis shrinks, the mean of a box: on each axis destination pixel x covers
// source pixels [x * sw div dw, max((x + 1) * sw div dw, that + 1)); per channel
// (sum + n div 2) div n. Otherwise linear. Sampling at a point is linear.
class TDraftResampler : public TLinearResampler {
public:
    std::unique_ptr<TCustomResampler> Clone() const override { return std::make_unique<TDraftResampler>(); }

protected:
    void Stretch(TPlmBitmap32& dst, int dstX, int dstY, const TAxis& ax, const TAxis& ay, const TPlmBitmap32& src,
                 const TRect& srcRect) const override;
};

class TCustomKernel {
public:
    virtual ~TCustomKernel() = default;
    virtual std::unique_ptr<TCustomKernel> Clone() const = 0;
    virtual double Filter(double x) const = 0;
    // Half the support: Filter is 0 for |x| >= Width.
    virtual double Width() const = 0;
};

// Keys' cubic with a = Coeff (-0.5).
class TCubicKernel : public TCustomKernel {
public:
    explicit TCubicKernel(double coeff = -0.5) : Coeff(coeff) {}
    std::unique_ptr<TCustomKernel> Clone() const override { return std::make_unique<TCubicKernel>(Coeff); }
    double Filter(double x) const override;
    double Width() const override { return 2; }
    double Coeff;
};

// Mitchell-Netravali with B = C = 1/3.
class TMitchellKernel : public TCustomKernel {
public:
    std::unique_ptr<TCustomKernel> Clone() const override { return std::make_unique<TMitchellKernel>(); }
    double Filter(double x) const override;
    double Width() const override { return 2; }
};

// kmTableNearest evaluates the kernel only at TableSize phases per pixel: the fractional part
// of every source position is rounded (halves to even) to a multiple of 1 / TableSize.
enum TKernelMode { kmDefault, kmTableNearest };

// Separable kernel resampler. When an axis shrinks (dw < sw) the kernel is widened by sw / dw;
// the weights of each destination pixel are normalised to sum 1 and applied in fixed point
// (14-bit weights, 6 extra bits between the vertical and the horizontal pass), results clamped
// to 0..255. Sampling at a point uses the unwidened kernel.
class TKernelResampler : public TCustomResampler {
public:
    explicit TKernelResampler(std::unique_ptr<TCustomKernel> kernel, TKernelMode mode = kmDefault,
                              int tableSize = 32);
    std::unique_ptr<TCustomResampler> Clone() const override;
    TColor32 GetSampleFloat(const TPlmBitmap32& src, double x, double y) const override;

    const TCustomKernel& Kernel() const { return *kernel_; }
    TKernelMode KernelMode() const { return mode_; }
    int TableSize() const { return tableSize_; }

protected:
    void Stretch(TPlmBitmap32& dst, int dstX, int dstY, const TAxis& ax, const TAxis& ay, const TPlmBitmap32& src,
                 const TRect& srcRect) const override;

private:
    double Phase(double u) const;

    std::unique_ptr<TCustomKernel> kernel_;
    TKernelMode mode_;
    int tableSize_;
};

// The pane's choice: mftNONE nearest, mftBILINEAR linear, mftREPLICATE a Mitchell kernel,
// anything else (mftCUBIC) a cubic kernel in table-nearest mode with 100 phases.
std::unique_ptr<TCustomResampler> CreateResampler(TMagnificationType type);

} // namespace vistrel
