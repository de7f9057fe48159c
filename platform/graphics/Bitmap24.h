#pragma once
// The 24-bit bitmap with its canvas, and the BMP file format.
// Pixels are B, G, R bytes; rows run top-down in memory, each padded to 4 bytes.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/Fonts.h"
#include "platform/graphics/GraphicsTypes.h"
#include "platform/runtime/Streams.h"

namespace vistrel {

class TBitmap;
class TPlmBitmap32;

enum TBrushStyle { bsSolid, bsClear };

struct TBrush {
    TColor32 Color = clWhite32;
    TBrushStyle Style = bsSolid;
};

struct TPen {
    TColor32 Color = clBlack32;
    int Width = 1;
};

// Drawing on a 24-bit bitmap, the platform's way: lines leave out their last point, shapes
// are outlined with the pen and filled with the brush unless its style is bsClear, and text
// with a solid brush first fills its cell. Colours drop their alpha.
class TCanvas {
public:
    TFont Font;
    TBrush Brush;
    TPen Pen;
    TPoint PenPos;

    TColor32 GetPixel(int x, int y) const;
    void SetPixel(int x, int y, TColor32 color);

    void MoveTo(int x, int y) { PenPos = {x, y}; }
    // From PenPos to (x, y) without (x, y) itself; PenPos becomes (x, y).
    void LineTo(int x, int y);
    // Lines between consecutive points, the last point left out.
    void Polyline(const std::vector<TPoint>& points);

    // Half-open rectangles.
    void FillRect(const TRect& r);        // with the brush, whatever its style
    void FrameRect(const TRect& r);       // outer pixels in the brush colour
    void Rectangle(int x1, int y1, int x2, int y2);
    // The ellipse inscribed in the half-open box (same pixels as the 32-bit bitmap's).
    void Ellipse(int x1, int y1, int x2, int y2);

    // (x, y) is the top-left corner of the text cell.
    void TextOut(int x, int y, std::string_view text);
    int TextWidth(std::string_view text) const { return vistrel::TextWidth(Font, text); }
    int TextHeight(std::string_view) const { return vistrel::TextHeight(Font); }

    void Draw(int x, int y, const TBitmap& src);
    // Nearest neighbour: destination pixel x samples source floor((x + 0.5) * sw / dw).
    void StretchDraw(const TRect& r, const TBitmap& src);

    // Receives every TextOut when set (layout tests); not owned.
    void SetTextSink(TTextSink* sink) { textSink_ = sink; }

private:
    friend class TBitmap;
    explicit TCanvas(TBitmap& owner) : owner_(&owner) {}
    static std::unique_ptr<TCanvas> Create(TBitmap& owner);
    void Plot(int x, int y, TColor32 color);
    TRect Bounds() const;

    TBitmap* owner_;
    TTextSink* textSink_ = nullptr;
};

class TBitmap {
public:
    static constexpr int64_t MaxBytes = int64_t(1) << 30;

    TBitmap();
    TBitmap(int width, int height);
    TBitmap(const TBitmap& other);
    TBitmap& operator=(const TBitmap& other);
    ~TBitmap();

    // A new size clears every pixel to 0; negative sizes and buffers above MaxBytes raise
    // EBitmapError.
    void SetSize(int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }
    // Bytes per row: 3 * Width rounded up to a multiple of 4.
    int Stride() const { return stride_; }

    uint8_t* ScanLine(int y) { return bits_.data() + size_t(y) * size_t(stride_); }
    const uint8_t* ScanLine(int y) const { return bits_.data() + size_t(y) * size_t(stride_); }

    // Opaque colour of a pixel, 0 outside.
    TColor32 GetPixel(int x, int y) const;
    // Ignored outside.
    void SetPixel(int x, int y, TColor32 color);

    TCanvas& Canvas() { return *canvas_; }

    // BMP: 14-byte file header, 40-byte info header, 24 bits per pixel, rows bottom-up.
    void SaveToStream(TStream& stream) const;
    void SaveToFile(const std::string& fileName) const;
    // Reads uncompressed BMP files of 1, 4, 8, 16, 24 or 32 bits per pixel (16 and 32 also with
    // bit fields), bottom-up or top-down; anything else raises EBitmapError.
    void LoadFromStream(TStream& stream);
    void LoadFromFile(const std::string& fileName);

private:
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
    std::vector<uint8_t> bits_;
    std::unique_ptr<TCanvas> canvas_;
};

// Pixel copies between the two bitmap kinds (alpha becomes 255 / is dropped).
void AssignBitmap(TPlmBitmap32& dst, const TBitmap& src);
void AssignBitmap(TBitmap& dst, const TPlmBitmap32& src);

} // namespace vistrel
