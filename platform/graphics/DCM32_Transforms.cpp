/*
 * Builds 2x3 affine matrices step by step and draws one bitmap through such a matrix into another.
 * Translate, Scale and Rotate all go through Multiply, which puts the new step on the left, so
 * steps act in call order. Drawing runs backwards: the forward matrix only gives the box of
 * destination pixels to visit, and each of them is mapped back through the inverse and sampled by
 * the source bitmap's resampler. Clear resets the matrix but leaves SrcRect as it is.
 */
#include "platform/graphics/DCM32_Transforms.h"

#include <cmath>
#include <numbers>

#include "platform/graphics/DCM32_Resamplers.h"
#include "platform/runtime/Rounding.h"

namespace vistrel {

void TAffineTransformation::Clear() {
    A = 1, B = 0, C = 0, D = 0, E = 1, F = 0;
}

// this := (a b c; d e f) * this
void TAffineTransformation::Multiply(double a, double b, double c, double d, double e, double f) {
    // All six results are computed before any member is assigned, because they read the old
    // members. Scaling by 2 after moving by 5 gives C = 2 * 5 + 0 = 10; in the reverse order C is
    // 5.
    double nA = a * A + b * D, nB = a * B + b * E, nC = a * C + b * F + c;
    double nD = d * A + e * D, nE = d * B + e * E, nF = d * C + e * F + f;
    A = nA, B = nB, C = nC, D = nD, E = nE, F = nF;
}

void TAffineTransformation::Translate(double dx, double dy) { Multiply(1, 0, dx, 0, 1, dy); }

void TAffineTransformation::Scale(double sx, double sy) { Multiply(sx, 0, 0, 0, sy, 0); }

void TAffineTransformation::Rotate(double alpha) {
    double a = alpha * std::numbers::pi / 180;
    double c = std::cos(a), s = std::sin(a);
    // (1, 0) goes to (cos, -sin): upwards on the screen for positive angles.
    Multiply(c, s, 0, -s, c, 0);
}

void TAffineTransformation::Rotate(double cx, double cy, double alpha) {
    Translate(-cx, -cy);
    Rotate(alpha);
    Translate(cx, cy);
}

TFloatPoint TAffineTransformation::Transform(TFloatPoint p) const {
    return {A * p.X + B * p.Y + C, D * p.X + E * p.Y + F};
}

bool TAffineTransformation::Invertible() const {
    double det = A * E - B * D;
    return std::isfinite(A) && std::isfinite(B) && std::isfinite(C) && std::isfinite(D) && std::isfinite(E) &&
           std::isfinite(F) && std::isfinite(det) && std::fabs(det) > 1e-12 && std::isfinite(1 / det);
}

TFloatPoint TAffineTransformation::ReverseTransform(TFloatPoint p) const {
    double det = A * E - B * D;
    // The translation is taken off first, then the inverse of the 2x2 part is applied. Nothing
    // here guards the division, so Invertible must have been checked.
    double x = p.X - C, y = p.Y - F;
    return {(E * x - B * y) / det, (A * y - D * x) / det};
}

TFloatRect TAffineTransformation::GetTransformedBounds() const {
    const TFloatRect& s = SrcRect;
    // All four corners are needed because a rotation can make any of them the extreme one.
    TFloatPoint corners[4] = {Transform({s.Left - 0.5, s.Top - 0.5}), Transform({s.Right + 0.5, s.Top - 0.5}),
                              Transform({s.Left - 0.5, s.Bottom + 0.5}), Transform({s.Right + 0.5, s.Bottom + 0.5})};
    TFloatRect r{corners[0].X, corners[0].Y, corners[0].X, corners[0].Y};
    for (const auto& c : corners) {
        r.Left = std::min(r.Left, c.X);
        r.Top = std::min(r.Top, c.Y);
        r.Right = std::max(r.Right, c.X);
        r.Bottom = std::max(r.Bottom, c.Y);
    }
    return r;
}

void Transform(TPlmBitmap32& dst, const TPlmBitmap32& src, const TAffineTransformation& t) {
    // Drawing onto itself needs a copy, since the loop would otherwise sample pixels it has
    // already overwritten.
    if (&dst == &src) {
        TPlmBitmap32 copy(src);
        Transform(dst, copy, t);
        return;
    }
    if (src.Empty() || dst.Empty() || !t.Invertible()) return;
    const TFloatRect& s = t.SrcRect;
    if (!std::isfinite(s.Left) || !std::isfinite(s.Top) || !std::isfinite(s.Right) || !std::isfinite(s.Bottom))
        return;
    // The source area: SrcRect grown by half a pixel, inside the bitmap's pixels.
    double uLo = std::max(s.Left - 0.5, -0.5), uHi = std::min(s.Right + 0.5, src.Width() - 0.5);
    double vLo = std::max(s.Top - 0.5, -0.5), vHi = std::min(s.Bottom + 0.5, src.Height() - 0.5);
    if (!(uLo < uHi && vLo < vHi)) return;
    TFloatRect b = t.GetTransformedBounds();
    if (!std::isfinite(b.Left) || !std::isfinite(b.Top) || !std::isfinite(b.Right) || !std::isfinite(b.Bottom))
        return;
    // Turns an inclusive edge into an exclusive one: 9.5 gives 10, then 11. INT32_MAX is kept
    // because adding 1 would overflow.
    auto past = [](double v) { int c = Ceil(v); return c == INT32_MAX ? c : c + 1; };
    TRect area = IntersectRect({Floor(b.Left), Floor(b.Top), past(b.Right), past(b.Bottom)}, dst.ClipRect());
    if (area.IsEmpty()) return;
    const TCustomResampler& r = src.Resampler();
    for (int y = area.Top; y < area.Bottom; ++y) {
        TColor32* row = dst.ScanLine(y);
        for (int x = area.Left; x < area.Right; ++x) {
            TFloatPoint p = t.ReverseTransform({double(x), double(y)});
            // The box around a rotated source also holds pixels that map outside it, so each one
            // is tested.
            if (p.X >= uLo && p.X <= uHi && p.Y >= vLo && p.Y <= vHi) row[x] = r.GetSampleFloat(src, p.X, p.Y);
        }
    }
}

} // namespace vistrel
