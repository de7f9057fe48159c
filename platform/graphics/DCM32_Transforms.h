#pragma once
// Affine transformations of a bitmap into another. Coordinates put pixel centres at whole
// numbers; a transformation maps source points to destination points, and every operation
// applies after the ones before it.
#include "platform/graphics/DCM32.h"

namespace vistrel {

class TAffineTransformation {
public:
    // x' = A x + B y + C, y' = D x + E y + F.
    double A = 1, B = 0, C = 0, D = 0, E = 1, F = 0;
    // The part of the source that is drawn, in pixel-centre coordinates: source points
    // within half a pixel of it (and inside the source bitmap) reach the destination.
    TFloatRect SrcRect;

    void Clear();
    void Translate(double dx, double dy);
    void Scale(double sx, double sy);
    void Scale(double s) { Scale(s, s); }
    // Degrees, counter-clockwise as seen on the screen (y grows downwards), about the origin
    // or about (cx, cy).
    void Rotate(double alpha);
    void Rotate(double cx, double cy, double alpha);

    TFloatPoint Transform(TFloatPoint p) const;
    // False for singular or non-finite matrices, which draw nothing.
    bool Invertible() const;
    // Only meaningful when Invertible.
    TFloatPoint ReverseTransform(TFloatPoint p) const;
    // Bounds of the transformed SrcRect grown by half a pixel.
    TFloatRect GetTransformedBounds() const;

private:
    void Multiply(double a, double b, double c, double d, double e, double f);
};

// Every destination pixel inside dst's clip whose centre maps back into the source area
// takes src's resampler's sample there; all other pixels are left untouched.
void Transform(TPlmBitmap32& dst, const TPlmBitmap32& src, const TAffineTransformation& t);

} // namespace vistrel
