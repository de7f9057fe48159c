#pragma once
// The window/level walk: every sample of a frame becomes an 8-bit grey (or a palette
// colour) written straight into the scan lines of a 32- or 24-bit bitmap, in the order
// that the view's quarter turns and flips ask for. Frames are described plainly (a
// pointer, its size, the layout and the pixel-value model), so the walk knows nothing of
// the image object.
//
// Quarter turns count counter-clockwise (turn 1 shows numpy's rot90(a, 1)) and the flips
// act on the turned picture.
#include <cstdint>
#include <span>

#include "platform/graphics/GraphicsTypes.h"

namespace vistrel {

class TPlmBitmap32;
class TBitmap;

enum class TSampleKind { Unsigned8, Signed16, Unsigned16, Float32, Signed32, Unsigned32 };

// What the walk computes per pixel from s (Frame) and s0 (Other).
enum class TRenderRule {
    Plain,     // s
    Subtract,  // s - s0
    Blend,     // P/100 * o + (100 - P)/100 * s: s this image's first frame (Frame), o the
               // partner's first frame (Other)
};

// A colour table with the region of the image it colours, in source columns and rows
// (edges inclusive); a region whose left equals its right, or whose top equals its
// bottom, covers the whole image. Grey levels past a table's end stay grey.
struct TRenderPalette {
    std::span<const uint8_t> Red, Green, Blue;
    TRect Region;
};

// The bytes of one frame. The value range is read by the colour walk only (the decoder
// gives colour frames 0..256); the monochrome walk scans the samples itself when it
// needs the automatic window.
struct TRenderFrame {
    const uint8_t* Data = nullptr;
    int64_t Size = 0;
    int MinValue = 0;
    int MaxValue = 0;
};

struct TRenderView {
    int Rotation = 0;  // quarter turns 0..3
    bool FlipHorizontal = false;
    bool FlipVertical = false;
    std::span<const TRenderPalette> Palettes;  // tried from the last to the first
};

struct TMonochromeRender {
    int Columns = 0;
    int Rows = 0;
    TSampleKind Kind = TSampleKind::Unsigned16;
    TRenderRule Rule = TRenderRule::Plain;
    TRenderFrame Frame;
    TRenderFrame Other;   // the first frame (Subtract) or the blend partner's first frame (Blend)
    int BlendPercent = 50;  // 1..100, the partner's weight
    double RescaleIntercept = 0;
    double RescaleSlope = 1;
    // Modality units. A width of 0 asks for the automatic window: the range of the
    // samples of Frame (Other when blending) in modality units; the walk writes it back.
    int WindowCenter = 0;
    int WindowWidth = 0;
    bool Invert = false;  // MONOCHROME1 xor the image's invert flag
    TRenderView View;
    // Float32, Plain rule: Frame holds 16-bit words (signed with WordsSigned) instead of
    // floats, each shown through its modality value word x RescaleSlope +
    // RescaleIntercept computed in double and rounded to a float, as float mode makes it.
    bool FloatWords = false;
    bool WordsSigned = false;
};

// A colour sample of `bits` bits (1 to 32) as the display shows it in 8 bits: bits
// above are dropped, wider samples shifted down, narrower ones stretched to 0..255.
class TColourNarrowing {
public:
    explicit TColourNarrowing(int bits);
    uint8_t operator()(uint32_t v) const { return shift_ >= 0 ? uint8_t((v & mask_) >> shift_) : stretch_[v & mask_]; }

private:
    uint32_t mask_ = 0xFF;
    int shift_ = 0;  // -1: narrower than 8 bits, looked up
    uint8_t stretch_[128] = {};
};

struct TColourRender {
    int Columns = 0;
    int Rows = 0;
    // 0: R, G, B interleaved; 1: planes R, G, B; 2: B, G, R interleaved.
    int PlanarConfiguration = 0;
    TRenderFrame Frame;
    // A width of 0 (and 128 with AutoAt128) asks for the automatic window of the frame's
    // range; the walk writes it back here.
    int WindowCenter = 0;
    int WindowWidth = 0;
    bool AutoAt128 = false;
    bool Invert = false;
    TRenderView View;
    // Bytes per sample: 1, or 2 and 4 for wide samples (little endian) of BitsStored
    // bits, each shown narrowed to 8 bits before the window.
    int SampleBytes = 1;
    int BitsStored = 8;
};

enum class TRenderStatus {
    Drawn,
    EmptyWindow,  // the window spans no value: the target is left as it was
    BadFrame,     // missing or short buffer, or no pixels: the target is left as it was
};

// The bitmap is sized to the displayed grid (Rows x Columns after one or three turns).
TRenderStatus RenderMonochrome(TMonochromeRender& render, TPlmBitmap32& target);
TRenderStatus RenderMonochrome(TMonochromeRender& render, TBitmap& target);
TRenderStatus RenderColour(TColourRender& render, TPlmBitmap32& target);
TRenderStatus RenderColour(TColourRender& render, TBitmap& target);

// Bytes needed by a frame of this layout; 0 when the layout is unusable.
int64_t FrameBytes(int columns, int rows, TSampleKind kind, int samplesPerPixel = 1);

// Expands segmented palette colour LUT data (byteCount bytes of little-endian words in
// file order) into at most targetSize entries of target and returns the number
// written. bitsPerEntry is the descriptor's third value: entries of more than 8 bits
// give their high byte. Indirect segments copy segments found by their byte offset.
int64_t ExpandSegmentedLUT(const uint8_t* source, int64_t byteCount, uint8_t* target, int64_t targetSize,
                           int bitsPerEntry);

} // namespace vistrel
