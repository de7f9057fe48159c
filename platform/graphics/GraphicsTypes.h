#pragma once
// Colours, points and rectangles shared by the 32- and 24-bit bitmaps.
// Rectangles are half-open: Right and Bottom are one past the last pixel.
#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "platform/runtime/Exceptions.h"

namespace vistrel {

// 0xAARRGGBB, not premultiplied.
using TColor32 = uint32_t;

constexpr TColor32 Color32(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 0xFF) {
    return (TColor32(a) << 24) | (TColor32(r) << 16) | (TColor32(g) << 8) | TColor32(b);
}
constexpr TColor32 Gray32(uint8_t intensity, uint8_t a = 0xFF) {
    return Color32(intensity, intensity, intensity, a);
}
constexpr uint8_t AlphaComponent(TColor32 c) { return uint8_t(c >> 24); }
constexpr uint8_t RedComponent(TColor32 c) { return uint8_t(c >> 16); }
constexpr uint8_t GreenComponent(TColor32 c) { return uint8_t(c >> 8); }
constexpr uint8_t BlueComponent(TColor32 c) { return uint8_t(c); }
constexpr TColor32 SetAlpha(TColor32 c, uint8_t a) { return (c & 0x00FFFFFFu) | (TColor32(a) << 24); }
// The platform's 0x00BBGGRR colour values and back (opaque).
constexpr TColor32 Color32FromWinColor(uint32_t bgr) {
    return Color32(uint8_t(bgr), uint8_t(bgr >> 8), uint8_t(bgr >> 16));
}
constexpr uint32_t WinColor(TColor32 c) {
    return uint32_t(RedComponent(c)) | (uint32_t(GreenComponent(c)) << 8) |
           (uint32_t(BlueComponent(c)) << 16);
}

constexpr TColor32 clBlack32 = 0xFF000000;
constexpr TColor32 clWhite32 = 0xFFFFFFFF;
constexpr TColor32 clRed32 = 0xFFFF0000;
constexpr TColor32 clGreen32 = 0xFF00FF00;
constexpr TColor32 clBlue32 = 0xFF0000FF;
constexpr TColor32 clYellow32 = 0xFFFFFF00;
constexpr TColor32 clGray32 = 0xFF808080;
constexpr TColor32 clTransparent32 = 0x00000000;

struct TPoint {
    int X = 0;
    int Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TFloatPoint {
    double X = 0;
    double Y = 0;
};

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    // 64-bit so that rectangles spanning the whole int range do not overflow.
    int64_t Width() const { return int64_t(Right) - Left; }
    int64_t Height() const { return int64_t(Bottom) - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

struct TFloatRect {
    double Left = 0;
    double Top = 0;
    double Right = 0;
    double Bottom = 0;
};

inline TRect MakeRect(int left, int top, int right, int bottom) { return {left, top, right, bottom}; }

// Intersection; an empty result is returned as the zero rectangle.
inline TRect IntersectRect(const TRect& a, const TRect& b) {
    TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
            std::min(a.Bottom, b.Bottom)};
    return r.IsEmpty() ? TRect{} : r;
}

VISTREL_EXCEPTION(EBitmapError, Exception);

// The one size guard of both bitmap kinds: refuses negative sizes and buffers of
// more than maxBytes (rowBytes per row) with EBitmapError.
inline void CheckBitmapSize(int width, int height, int64_t rowBytes, int64_t maxBytes) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width < 0 || height < 0) throw EBitmapError("Invalid bitmap size " + size);
    if (height > 0 && rowBytes > maxBytes / height) throw EBitmapError("Bitmap too large: " + size);
}

// count zeroed elements for a width x height bitmap; EOutOfMemory when they cannot be had.
template <typename T>
std::vector<T> ClearedBitmapBits(size_t count, int width, int height) {
    try {
        return std::vector<T>(count, T(0));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("Out of memory for a " + std::to_string(width) + " x " + std::to_string(height) +
                           " bitmap");
    }
}

} // namespace vistrel
