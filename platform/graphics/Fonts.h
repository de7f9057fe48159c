#pragma once
// Fonts and text without antialiasing. Every family name maps to Liberation Sans
// (Arial metrics), drawn as FreeType monochrome glyphs; 8-bit strings are Windows-1252.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/GraphicsTypes.h"

namespace vistrel {

VISTREL_EXCEPTION(EFontError, Exception);

enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint8_t;

// A font value. Size is in points at 96 pixels per inch; Height in pixels as the
// platform has it: negative is the em size, positive the cell height (ascent + descent).
// Setting one sets the other.
class TFont {
public:
    static constexpr int PixelsPerInch = 96;
    // Em sizes are clamped to this range when drawn.
    static constexpr int MinPixels = 1;
    static constexpr int MaxPixels = 512;

    std::string Name = "Arial";
    TColor32 Color = clBlack32;
    TFontStyles Style = 0;

    int Size() const { return size_; }
    void SetSize(int points);
    int Height() const { return height_; }
    void SetHeight(int pixels);

    friend bool operator==(const TFont&, const TFont&) = default;

private:
    int size_ = 8;
    int height_ = -11;
};

struct TFontMetrics {
    int EmPixels = 0;  // the em size glyphs are rendered at
    int Ascent = 0;    // pixels above the baseline
    int Descent = 0;   // pixels below it
    int Height = 0;    // Ascent + Descent: the text height
};

// Unicode code point of a Windows-1252 byte (its five unassigned bytes map to themselves).
char32_t Cp1252ToUnicode(uint8_t c);

// The font file for a style: next to the executable first, then the system's Liberation fonts.
// Raises EFontError when none is found.
std::string FindFontFile(TFontStyles style);

TFontMetrics GetFontMetrics(const TFont& font);
int TextWidth(const TFont& font, std::string_view text);
int TextHeight(const TFont& font);

// Calls plot(x, y) for every set pixel of text whose cell's top-left corner is (x, y),
// only for pixels inside clip.
void RasterizeText(const TFont& font, int x, int y, std::string_view text, const TRect& clip,
                   const std::function<void(int, int)>& plot);

// One text output as a layout test sees it.
struct TTextRecord {
    int X = 0;
    int Y = 0;
    std::string Text;
    TFont Font;
    int Width = 0;
    int Height = 0;
};

// Receives every text output of a bitmap or canvas it is attached to.
class TTextSink {
public:
    virtual ~TTextSink() = default;
    virtual void TextOut(const TTextRecord& record) = 0;
};

class TRecordingTextSink final : public TTextSink {
public:
    void TextOut(const TTextRecord& record) override { Records.push_back(record); }
    void Clear() { Records.clear(); }
    std::vector<TTextRecord> Records;
};

} // namespace vistrel
