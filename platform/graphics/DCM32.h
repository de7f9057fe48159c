#pragma once
// The 32-bit bitmap: 0xAARRGGBB pixels, not premultiplied, top-down rows of exactly
// 4 * Width bytes. Every primitive writes opaquely (no blending) and honours the clip
// rectangle; coordinates far outside the bitmap draw nothing and cost nothing.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/Fonts.h"
#include "platform/graphics/GraphicsTypes.h"

namespace vistrel {

class TCustomResampler;

class TPlmBitmap32 {
public:
    // Largest pixel buffer SetSize accepts.
    static constexpr int64_t MaxBytes = int64_t(1) << 30;

    TPlmBitmap32();
    TPlmBitmap32(int width, int height);
    TPlmBitmap32(const TPlmBitmap32& other);
    TPlmBitmap32& operator=(const TPlmBitmap32& other);
    TPlmBitmap32(TPlmBitmap32&&) noexcept;
    TPlmBitmap32& operator=(TPlmBitmap32&&) noexcept;
    ~TPlmBitmap32();

    // Copies pixels, font and resampler.
    void Assign(const TPlmBitmap32& other) { *this = other; }

    // A new size clears every pixel to 0 and resets the clip; the same size keeps the pixels.
    // Negative sizes and buffers above MaxBytes raise EBitmapError. 0 x 0 is valid and empty.
    void SetSize(int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }
    TRect BoundsRect() const { return {0, 0, width_, height_}; }

    // Row y (0 at the top); the caller keeps 0 <= y < Height.
    TColor32* ScanLine(int y) { return bits_.data() + size_t(y) * size_t(width_); }
    const TColor32* ScanLine(int y) const { return bits_.data() + size_t(y) * size_t(width_); }
    TColor32* Bits() { return bits_.data(); }
    const TColor32* Bits() const { return bits_.data(); }

    // 0 outside the bitmap.
    TColor32 GetPixel(int x, int y) const;
    // Ignored outside the clip rectangle.
    void SetPixel(int x, int y, TColor32 color);

    // Fills every pixel, whatever the clip.
    void Clear(TColor32 color = 0);

    // Primitives draw only inside ClipRect (the bounds after SetSize).
    void SetClipRect(const TRect& r) { clip_ = IntersectRect(r, BoundsRect()); }
    TRect ClipRect() const { return clip_; }
    void ResetClipRect() { clip_ = BoundsRect(); }

    // Half-open rectangles: pixels Left..Right-1, Top..Bottom-1.
    void FillRect(int x1, int y1, int x2, int y2, TColor32 color);
    void FillRect(const TRect& r, TColor32 color) { FillRect(r.Left, r.Top, r.Right, r.Bottom, color); }
    // The outer pixels of the half-open rectangle.
    void FrameRect(int x1, int y1, int x2, int y2, TColor32 color);
    void FrameRect(const TRect& r, TColor32 color) { FrameRect(r.Left, r.Top, r.Right, r.Bottom, color); }

    // Both end points included, in either order.
    void HorzLine(int x1, int y, int x2, TColor32 color);
    void VertLine(int x, int y1, int y2, TColor32 color);
    // Bresenham from (x1, y1) to (x2, y2), both ends included: along the major axis step i
    // (0..n) sits at minor offset (2 i |d_minor| + n) div (2 n), counted from the start.
    void Line(int x1, int y1, int x2, int y2, TColor32 color);

    // Stipple: the colours a stippled line cycles through, one entry per pixel stepped
    // (clipped pixels included); entries with alpha 0 leave their pixel alone. The counter
    // carries on from line to line; SetStipple resets it to 0.
    void SetStipple(std::vector<TColor32> pattern);
    const std::vector<TColor32>& Stipple() const { return stipple_; }
    size_t StippleCounter() const { return stippleCounter_; }
    void SetStippleCounter(size_t counter) { stippleCounter_ = stipple_.empty() ? 0 : counter % stipple_.size(); }
    void LineStippled(int x1, int y1, int x2, int y2);

    // Segments between consecutive points (Closed: back to the first too). A pen width of
    // 1 or less draws Bresenham lines; wider pens set the pixels whose centres lie within
    // width / 2 of a segment.
    void PolyLine(const std::vector<TPoint>& points, TColor32 color, double penWidth = 1, bool closed = false);
    void Polygon(const std::vector<TPoint>& points, TColor32 color, double penWidth = 1) {
        PolyLine(points, color, penWidth, true);
    }
    // One segment with a pen width (the wide rule above).
    void ThickLine(int x1, int y1, int x2, int y2, TColor32 color, double penWidth);

    // Ellipse inscribed in the half-open box: the pixels whose centres (x + 0.5, y + 0.5)
    // lie inside it; the outline is the filled pixels with a 4-neighbour outside.
    void FillEllipse(int x1, int y1, int x2, int y2, TColor32 color);
    void FrameEllipse(int x1, int y1, int x2, int y2, TColor32 color);

    // Copies src with its top-left corner at (x, y), unscaled.
    void Draw(int x, int y, const TPlmBitmap32& src);
    // Stretches srcRect of src into dstRect through src's resampler.
    void Draw(const TRect& dstRect, const TRect& srcRect, const TPlmBitmap32& src);

    // The resampler that draws this bitmap scaled (nearest when the bitmap is made).
    const TCustomResampler& Resampler() const;
    void SetResampler(std::unique_ptr<TCustomResampler> resampler);

    // Text in Font, without antialiasing; (x, y) is the top-left corner of the text cell.
    TFont Font;
    void TextOut(int x, int y, std::string_view text);
    int TextWidth(std::string_view text) const { return vistrel::TextWidth(Font, text); }
    int TextHeight(std::string_view text) const;
    // Receives every TextOut when set (layout tests); not owned.
    void SetTextSink(TTextSink* sink) { textSink_ = sink; }

private:
    void PlotLine(int x1, int y1, int x2, int y2, TColor32 color, bool stippled);

    int width_ = 0;
    int height_ = 0;
    std::vector<TColor32> bits_;
    TRect clip_;
    std::unique_ptr<TCustomResampler> resampler_;
    std::vector<TColor32> stipple_;
    size_t stippleCounter_ = 0;
    TTextSink* textSink_ = nullptr;
};

// A bitmap with a key string, the element of a bitmap collection.
class TPlmBitmap32Item {
public:
    virtual ~TPlmBitmap32Item() = default;
    TPlmBitmap32 Bitmap;
    std::string Key;
};

// A bitmap item as a thumbnail: where its bitmap was last drawn and what is written on it.
class TPlmBitmap32ExItem : public TPlmBitmap32Item {
public:
    float ItemScale = 1.0f;
    int ItemX = 0;
    int ItemY = 0;
    TRect ItemRect;
    std::string ItemCaption;
    int ItemNumber = 0;

    // Stretches the bitmap into cell keeping its aspect ratio, centred (20 px less height
    // with a caption); the caption in white 12 points at (left + 3, bottom - 22), an
    // ItemNumber above 0 in red 20 points at the top-left corner. An empty bitmap or
    // cell draws nothing. target's font is left as it was.
    void Draw(TPlmBitmap32& target, const TRect& cell);
};

// An owning list of bitmap items.
template <typename Item = TPlmBitmap32Item>
class TPlmBitmap32Collection {
public:
    Item& Add() { return *items_.emplace_back(std::make_unique<Item>()); }
    int Count() const { return int(items_.size()); }
    Item& operator[](int i) { return *items_.at(size_t(i)); }
    const Item& operator[](int i) const { return *items_.at(size_t(i)); }
    void Delete(int i) { items_.erase(items_.begin() + IndexChecked(i)); }
    void Clear() { items_.clear(); }
    // -1 when no item has the key.
    int IndexOfKey(std::string_view key) const {
        for (size_t i = 0; i < items_.size(); ++i)
            if (items_[i]->Key == key) return int(i);
        return -1;
    }

private:
    ptrdiff_t IndexChecked(int i) const {
        if (i < 0 || size_t(i) >= items_.size()) throw EListError("List index out of bounds");
        return i;
    }
    std::vector<std::unique_ptr<Item>> items_;
};

// Range-merge combiners: a pixel packs two byte ranges, lower bounds in its upper two bytes and
// upper bounds in its lower two; 0x00002020 is the empty value. Merging S into D: nothing when
// D is empty, S is 0, or either of S's ranges has equal bounds; D := S when D is 0 or S is empty;
// otherwise D's lower bounds become the byte-wise minimum and its upper bounds the maximum.
constexpr TColor32 RangeEmpty32 = 0x00002020;
void MergeRange(TColor32 src, TColor32& dst);
// srcRect of src into the same place of dst (both clipped to their bitmaps).
void MergeRangeRect(const TPlmBitmap32& src, const TRect& srcRect, TPlmBitmap32& dst);

} // namespace vistrel
