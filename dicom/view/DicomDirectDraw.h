#pragma once
// The cine drawing surface: a 24-bit frame stretched (nearest) into a target of the pane's
// size, fitted and centred, with black strips beside it. The pane's widget blits the target.
#include <cstdint>
#include <memory>

#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/DCM32.h"
#include "platform/runtime/Events.h"

namespace vistrel {

// Where the bitmap goes in the target.
struct TDirectDrawLayout {
    int DestLeft = 0;
    int DestTop = 0;
    int DestWidth = 0;
    int DestHeight = 0;
    TRect Source;             // the whole bitmap
    double Zoom = 0;          // DestWidth / bitmap width
    double InverseZoom = 0;   // bitmap width / DestWidth
    friend bool operator==(const TDirectDrawLayout&, const TDirectDrawLayout&) = default;
};

class TDicomDirectDraw : public TObject {
public:
    // The bitmap-info header of a 24-bit bottom-up device-independent bitmap (its own
    // type: the picture formats' TBitmapInfoHeader has other fields).
    struct TBitmapInfoHeader {
        uint32_t biSize = 40;
        int32_t biWidth = 0;
        int32_t biHeight = 0;
        uint16_t biPlanes = 1;
        uint16_t biBitCount = 24;
        uint32_t biCompression = 0;
    };

    TDicomDirectDraw();
    ~TDicomDirectDraw() override;

    // Destination for a target of that size; nothing while the bitmap has no rows. A
    // bitmap without columns or a target without area gets an empty destination.
    void UpdateLayout(int width, int height);
    // Draws the bitmap on canvas, a target of width x height: the strips outside the
    // destination black, the bitmap into the destination inset by one pixel (left + 1,
    // top + 1, width - 1, height - 1). Nothing for an empty bitmap or target, nor for a
    // destination under 2 pixels.
    void Draw(TPlmBitmap32& canvas, int width, int height);

    TDirectDrawLayout FLayout;
    std::unique_ptr<TBitmap> FBitmap;
    TBitmapInfoHeader FBitmapInfo;
    bool FFit = true;
    bool FCentre = true;
    int FTargetWidth = 0;
    int FTargetHeight = 0;
    int FLayoutWidth = 0;
    int FLayoutHeight = 0;
};

} // namespace vistrel
