#pragma once
// The 32-bit image control: a paint box that shows a bitmap it owns at a screen scale
// and offset. The back buffer is filled with Color, the bitmap is drawn into it through
// the bitmap's resampler, the custom stages follow, and last an inverted preview shape
// (rubber band) when one is set; the next paint without it erases it.
#include <functional>
#include <memory>

#include "platform/graphics/Cursors.h"
#include "platform/graphics/PaintBox32.h"

namespace vistrel {

class TCustomResampler;

// smScale draws the bitmap at Scale with its top-left corner at (BitmapLeft, BitmapTop);
// smNormal at scale 1 there; smStretch fills the client area; the others as smScale.
enum TScaleMode : uint8_t { smNormal, smStretch, smScale, smResize, smOptimal, smOptimalScaled };

enum TInvertShapeKind : uint8_t {
    iskNone,
    iskRect,   // the four edges of the box with corners (X1, Y1) and (X2, Y2), both included
    iskLine,   // from (X1, Y1) to (X2, Y2)
    iskCross,  // a horizontal and a vertical line across the whole buffer through (X1, Y1)
};

struct TInvertShape {
    TInvertShapeKind Kind = iskNone;
    int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    friend bool operator==(const TInvertShape&, const TInvertShape&) = default;
};

using TCursorChangeEvent = std::function<void(TObject* sender, TCursor cursor)>;

class TPlmCustomImage32 : public TPlmCustomPaintBox32 {
public:
    // Offsets are kept within this many pixels of the origin.
    static constexpr float MaxOffset = 1.0e7f;

    TPlmCustomImage32();

    // The displayed bitmap. After changing its pixels or its size call BitmapChanged.
    TPlmBitmap32& Bitmap() {
        SettleRender();
        return FBitmap;
    }
    const TPlmBitmap32& Bitmap() const {
        SettleRender();
        return FBitmap;
    }
    // OnBitmapResize when the size differs from the last call, then Changed.
    void BitmapChanged();

    // Screen pixels per bitmap pixel. Values that are not finite or not above 0 are
    // refused; a change calls Changed and raises OnScaleChange.
    float Scale() const {
        SettleRender();
        return FScale;
    }
    virtual void SetScale(float value);
    // Screen position of the bitmap's top-left corner; values that are not finite are
    // refused, the others kept within MaxOffset.
    float BitmapLeft() const {
        SettleRender();
        return FBitmapLeft;
    }
    float BitmapTop() const {
        SettleRender();
        return FBitmapTop;
    }
    virtual void SetBitmapLeft(float value);
    virtual void SetBitmapTop(float value);
    virtual void SetBitmapOffsets(float left, float top);

    TScaleMode ScaleMode() const { return FScaleMode; }
    void SetScaleMode(TScaleMode value);

    // Where the bitmap lands in the buffer, half-open (empty for an empty bitmap).
    TRect GetBitmapRect() const;

    // The bitmap's resampler.
    void SetResampler(std::unique_ptr<TCustomResampler> resampler);

    // The mouse is over the control / it is the active one of its group / its group
    // draws white frames: the frame painted round the buffer (red, yellow, white).
    bool Hover() const { return FHover; }
    void SetHover(bool value);
    bool Active() const { return FActive; }
    void SetActive(bool value);
    bool WhiteGrid() const { return FWhiteGrid; }
    void SetWhiteGrid(bool value);

    TCursor Cursor() const { return FCursor; }
    // Raises OnCursorChange when it differs.
    void SetCursor(TCursor value);

    const TInvertShape& InvertShape() const { return FInvertShape; }
    void SetInvertShape(const TInvertShape& shape);
    void ClearInvertShape() { SetInvertShape({}); }

    // The background and the bitmap; then OnInitStages.
    void InitDefaultStages() override;
    // A render put off (PutOffRender) lands in the buffer painted now, without asking the
    // host for another paint.
    const TPlmBitmap32& PaintWindow() override;
    void Invalidate() override;

    // Pixels along a line or a box edge inverted (RGB complemented, alpha kept); each
    // pixel once, so a second call restores them.
    static void InvertLine(TPlmBitmap32& buffer, int x1, int y1, int x2, int y2);
    static void InvertRect(TPlmBitmap32& buffer, int x1, int y1, int x2, int y2);
    static void InvertCross(TPlmBitmap32& buffer, int x, int y);
    static void PaintInvertShape(TPlmBitmap32& buffer, const TInvertShape& shape);

    TNotifyEvent OnBitmapResize;
    TNotifyEvent OnScaleChange;
    // For the host: the cursor to show changed.
    TCursorChangeEvent OnCursorChange;

protected:
    // A derived control that renders on demand: after PutOffRender, the next read of the
    // bitmap or of its placement, the next change of its placement and the next paint
    // run RenderPutOff first (once).
    void PutOffRender() { FRenderPutOff = true; }
    bool RenderIsPutOff() const { return FRenderPutOff; }
    void SettleRender() const {
        if (FRenderPutOff) const_cast<TPlmCustomImage32*>(this)->RunPutOffRender();
    }
    virtual void RenderPutOff() {}

    void DoPaintBuffer() override;
    void ExecutePaintStage(const TPaintStage& stage, int stageNum) override;
    // The frame, then OnPaintStage.
    void DoPaintStage(TPlmBitmap32& buffer, int stageNum) override;
    void PaintFrame(TPlmBitmap32& buffer) const;

    // Stores without Changed (the overrides of a derived control call them).
    void StoreScale(float value);
    void StoreOffsets(float left, float top);

private:
    void RunPutOffRender();

    TPlmBitmap32 FBitmap;
    float FScale = 1.0f;
    float FBitmapLeft = 0;
    float FBitmapTop = 0;
    TScaleMode FScaleMode = smNormal;
    bool FHover = false;
    bool FActive = false;
    bool FWhiteGrid = false;
    TCursor FCursor = crDefault;
    TInvertShape FInvertShape;
    int FLastBitmapWidth = 0;
    int FLastBitmapHeight = 0;
    bool FRenderPutOff = false;
    // Inside PaintWindow's own settling: the host is painting already.
    bool FQuietInvalidate = false;
};

} // namespace vistrel
