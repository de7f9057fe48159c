/*
 * Measures and draws a line of CP1252 text with the Liberation Sans faces through FreeType, as
 * one-bit glyphs. A font's height becomes an em size in pixels, which with style and character
 * selects a glyph from a cache in one process-wide engine. Measuring sums the glyph advances;
 * drawing walks the same advances and hands each set pixel to a callback. The engine's methods do
 * not lock, so the functions calling them hold its mutex for their whole run.
 */
#include "platform/graphics/Fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/runtime/Rounding.h"

namespace vistrel {

void TFont::SetSize(int points) {
    size_ = points;
    // The minus sign marks the height as an em size; a positive height means ascent plus descent
    // (see EmPixels). At 96 pixels per inch 12 points give -16.
    height_ = -MulDiv(points, PixelsPerInch, 72);
}

void TFont::SetHeight(int pixels) {
    height_ = pixels;
    size_ = -MulDiv(pixels, 72, PixelsPerInch);
}

char32_t Cp1252ToUnicode(uint8_t c) {
    static constexpr char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    // Only 0x80 to 0x9F differ from Unicode: 0x80 becomes 0x20AC. The five bytes without a
    // character, such as 0x81, map to themselves.
    if (c >= 0x80 && c < 0xA0) return high[c - 0x80];
    return c;
}

namespace {

const char* StyleFileName(TFontStyles style) {
    // Underline and strikeout are masked out because RasterizeText draws them as bars, not from
    // another face.
    switch (style & (fsBold | fsItalic)) {
    case fsBold: return "LiberationSans-Bold.ttf";
    case fsItalic: return "LiberationSans-Italic.ttf";
    case fsBold | fsItalic: return "LiberationSans-BoldItalic.ttf";
    default: return "LiberationSans-Regular.ttf";
    }
}

std::filesystem::path ExecutableDir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

struct TGlyph {
    int Left = 0;   // from the pen position to the bitmap's first column
    int Top = 0;    // from the baseline up to the bitmap's first row
    int Width = 0;
    int Rows = 0;
    int Pitch = 0;  // bytes per row, one bit per pixel, most significant first
    int Advance = 0;
    std::vector<uint8_t> Bits;
};

struct TFace {
    FT_Face Face = nullptr;
    int UnitsPerEm = 2048;
    int WinAscent = 1854;
    int WinDescent = 434;
    int UnderlinePosition = -217;  // font units, negative below the baseline
    int UnderlineThickness = 150;
    int StrikeoutPosition = 530;
    int StrikeoutSize = 102;
    // The pixel size last set on this face, 0 before the first.
    int CurrentEm = 0;
};

// ceil(a * b / c) for non-negative values.
int CeilDiv(int64_t a, int64_t b, int64_t c) { return c > 0 ? ClampToInt((a * b + c - 1) / c) : 0; }
// Halves round up for non-negative values: 1139 units at 16 pixels of a 2048-unit em give (18224 +
// 1024) / 2048 = 9.
int RoundDiv(int64_t a, int64_t b, int64_t c) { return c > 0 ? ClampToInt((a * b + c / 2) / c) : 0; }

class TFontEngine {
public:
    static TFontEngine& Instance() {
        static TFontEngine engine;
        return engine;
    }

    ~TFontEngine() {
        // Faces go before the library, because FT_Done_FreeType also frees the faces it still
        // owns.
        for (auto& f : faces_)
            if (f.Face) FT_Done_Face(f.Face);
        if (library_) FT_Done_FreeType(library_);
    }

    std::mutex Mutex;

    TFace& Face(TFontStyles style) {
        // The masked style indexes the four entries directly, so fsBold and fsItalic must be the
        // two lowest bits.
        int index = style & (fsBold | fsItalic);
        TFace& f = faces_[index];
        if (f.Face) return f;
        if (!library_ && FT_Init_FreeType(&library_) != 0) throw EFontError("FreeType could not be started");
        std::string path = FindFontFile(style);
        if (FT_New_Face(library_, path.c_str(), 0, &f.Face) != 0) {
            // A null Face marks the entry as not loaded, so a later call tries again.
            f.Face = nullptr;
            throw EFontError("Font file could not be read: " + path);
        }
        f.UnitsPerEm = f.Face->units_per_EM > 0 ? f.Face->units_per_EM : 2048;
        f.WinAscent = f.Face->ascender;
        // FreeType gives the descender as negative below the baseline, while WinDescent is a
        // positive distance.
        f.WinDescent = -f.Face->descender;
        f.UnderlinePosition = f.Face->underline_position;
        f.UnderlineThickness = f.Face->underline_thickness;
        if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f.Face, FT_SFNT_OS2))) {
            // A table with both values zero is passed over, since the sum is the divisor in
            // EmPixels.
            if (os2->usWinAscent + os2->usWinDescent > 0) {
                f.WinAscent = os2->usWinAscent;
                f.WinDescent = os2->usWinDescent;
            }
            f.StrikeoutPosition = os2->yStrikeoutPosition;
            f.StrikeoutSize = os2->yStrikeoutSize;
        }
        return f;
    }

    int EmPixels(const TFont& font) {
        int h = font.Height();
        int em;
        if (h < 0) {
            // INT32_MIN has no positive counterpart, so it is replaced before negating.
            em = h == INT32_MIN ? TFont::MaxPixels : -h;
        } else if (h > 0) {
            TFace& f = Face(font.Style);
            // A positive height covers ascent plus descent. With 1854 + 434 units and a 2048-unit
            // em, height 16 gives an em of 14.
            em = RoundDiv(h, f.UnitsPerEm, f.WinAscent + f.WinDescent);
        } else {
            em = MulDiv(12, TFont::PixelsPerInch, 72);  // height 0: the platform's default size
        }
        return std::clamp(em, TFont::MinPixels, TFont::MaxPixels);
    }

    TFontMetrics Metrics(const TFont& font) {
        TFontMetrics m;
        m.EmPixels = EmPixels(font);
        TFace& f = Face(font.Style);
        // Ascent and descent are rounded up separately: at em 16, 1854 units give 15 and 434 give
        // 4, so Height is 19.
        m.Ascent = CeilDiv(f.WinAscent, m.EmPixels, f.UnitsPerEm);
        m.Descent = CeilDiv(f.WinDescent, m.EmPixels, f.UnitsPerEm);
        m.Height = m.Ascent + m.Descent;
        return m;
    }

    const TGlyph& Glyph(TFontStyles style, int em, char32_t code) {
        // The code fills the low 32 bits, em the next 16 and the style the bits above, so em must
        // stay below 65536.
        uint64_t key = (uint64_t(style & (fsBold | fsItalic)) << 48) | (uint64_t(em) << 32) | code;
        auto it = cache_.find(key);
        if (it != cache_.end()) return it->second;
        // Dropping the whole cache ends the life of every reference returned before, so a caller
        // must finish with one glyph before asking for the next.
        if (cache_.size() > 50000) cache_.clear();
        TFace& f = Face(style);
        TGlyph g;
        // The size is state of the face, so it is set only when it changes. If setting fails,
        // CurrentEm keeps its old value and the glyph gets no bitmap, only an advance.
        if (f.CurrentEm != em) {
            if (FT_Set_Pixel_Sizes(f.Face, 0, FT_UInt(em)) == 0) f.CurrentEm = em;
        }
        if (f.CurrentEm == em &&
            FT_Load_Char(f.Face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0) {
            FT_GlyphSlot slot = f.Face->glyph;
            const FT_Bitmap& bm = slot->bitmap;
            if (bm.pixel_mode == FT_PIXEL_MODE_MONO && bm.buffer && bm.width > 0 && bm.rows > 0) {
                g.Left = slot->bitmap_left;
                g.Top = slot->bitmap_top;
                g.Width = int(bm.width);
                g.Rows = int(bm.rows);
                g.Pitch = (g.Width + 7) / 8;
                g.Bits.resize(size_t(g.Pitch) * g.Rows);
                for (int r = 0; r < g.Rows; ++r) {
                    // A negative pitch means the rows are stored bottom up; they are read in
                    // reverse so that Bits always runs top down. Copying just g.Pitch bytes drops
                    // FreeType's row padding.
                    const uint8_t* src = bm.pitch >= 0 ? bm.buffer + size_t(r) * bm.pitch
                                                       : bm.buffer + size_t(g.Rows - 1 - r) * -bm.pitch;
                    std::copy(src, src + g.Pitch, g.Bits.begin() + size_t(r) * g.Pitch);
                }
            }
        }
        // Advances are the font's own widths rounded to whole pixels (Arial's metrics), not the
        // hinted ones, which run narrower at small sizes.
        FT_Fixed units = 0;
        // When no advance is available it stays 0 and the pen does not move. A space has an
        // advance but no Bits.
        if (FT_Get_Advance(f.Face, FT_Get_Char_Index(f.Face, code), FT_LOAD_NO_SCALE, &units) == 0 && units > 0)
            g.Advance = RoundDiv(units, em, f.UnitsPerEm);
        return cache_.emplace(key, std::move(g)).first->second;
    }

private:
    FT_Library library_ = nullptr;
    TFace faces_[4];
    std::unordered_map<uint64_t, TGlyph> cache_;
};

} // namespace

std::string FindFontFile(TFontStyles style) {
    const char* name = StyleFileName(style);
    std::vector<std::filesystem::path> dirs;
    auto exeDir = ExecutableDir();
    // The program's own directory is searched first, so a font file placed there wins over the
    // system's.
    if (!exeDir.empty()) dirs.push_back(exeDir);
    dirs.emplace_back("/usr/share/fonts/truetype/liberation2");
    dirs.emplace_back("/usr/share/fonts/truetype/liberation");
    for (const auto& d : dirs) {
        std::error_code ec;
        auto p = d / name;
        if (std::filesystem::is_regular_file(p, ec)) return p.string();
    }
    // A missing style face falls back to the regular one.
    if ((style & (fsBold | fsItalic)) != 0) return FindFontFile(0);
    throw EFontError(std::string("Font file not found: ") + name);
}

TFontMetrics GetFontMetrics(const TFont& font) {
    auto& e = TFontEngine::Instance();
    std::lock_guard lock(e.Mutex);
    return e.Metrics(font);
}

int TextWidth(const TFont& font, std::string_view text) {
    auto& e = TFontEngine::Instance();
    std::lock_guard lock(e.Mutex);
    int em = e.EmPixels(font);
    int64_t w = 0;
    for (char c : text) w += e.Glyph(font.Style, em, Cp1252ToUnicode(uint8_t(c))).Advance;
    return ClampToInt(w);
}

int TextHeight(const TFont& font) { return GetFontMetrics(font).Height; }

void RasterizeText(const TFont& font, int x, int y, std::string_view text, const TRect& clip,
                   const std::function<void(int, int)>& plot) {
    if (text.empty() || clip.IsEmpty()) return;
    auto& e = TFontEngine::Instance();
    // The lock is held while plot runs, so plot must not measure or draw text: the mutex is not
    // recursive.
    std::lock_guard lock(e.Mutex);
    TFontMetrics m = e.Metrics(font);
    int64_t baseline = int64_t(y) + m.Ascent;
    // The pen is 64-bit so that long text cannot overflow it.
    int64_t pen = x;
    auto plotClipped = [&](int64_t px, int64_t py) {
        if (px >= clip.Left && px < clip.Right && py >= clip.Top && py < clip.Bottom) plot(int(px), int(py));
    };
    for (char c : text) {
        // Advances are never negative, so later glyphs would start past the clip too. The
        // shortened pen distance does not harm the bars, which end at the clip's right edge
        // anyway.
        if (pen >= clip.Right) break;
        const TGlyph& g = e.Glyph(font.Style, m.EmPixels, Cp1252ToUnicode(uint8_t(c)));
        int64_t gx = pen + g.Left, gy = baseline - g.Top;
        // Glyphs wholly outside the clip are skipped but still move the pen.
        if (gx < clip.Right && gx + g.Width > clip.Left && gy < clip.Bottom && gy + g.Rows > clip.Top) {
            for (int r = 0; r < g.Rows; ++r) {
                const uint8_t* row = g.Bits.data() + size_t(r) * g.Pitch;
                for (int col = 0; col < g.Width; ++col)
                    if (row[col >> 3] & (0x80 >> (col & 7))) plotClipped(gx + col, gy + r);
            }
        }
        pen += g.Advance;
    }
    if (font.Style & (fsUnderline | fsStrikeOut)) {
        TFace& f = e.Face(font.Style);
        int64_t width = pen - x;
        auto bar = [&](int64_t top, int thickness) {
            for (int t = 0; t < thickness; ++t)
                for (int64_t px = std::max<int64_t>(x, clip.Left); px < std::min<int64_t>(x + width, clip.Right); ++px)
                    plotClipped(px, top + t);
        };
        if (font.Style & fsUnderline) {
            // The position is negative below the baseline, hence the negation: -217 units at em 16
            // give 2 rows down. The minimum of 1 keeps the bar off the baseline row.
            int below = std::max(1, RoundDiv(-int64_t(f.UnderlinePosition), m.EmPixels, f.UnitsPerEm));
            bar(baseline + below, std::max(1, RoundDiv(f.UnderlineThickness, m.EmPixels, f.UnitsPerEm)));
        }
        if (font.Style & fsStrikeOut) {
            // Measured upwards, so it is subtracted from the baseline: 530 units at em 16 give 4
            // rows up.
            int above = RoundDiv(f.StrikeoutPosition, m.EmPixels, f.UnitsPerEm);
            bar(baseline - above, std::max(1, RoundDiv(f.StrikeoutSize, m.EmPixels, f.UnitsPerEm)));
        }
    }
}

} // namespace vistrel
