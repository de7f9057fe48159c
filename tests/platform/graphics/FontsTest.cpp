/*
 * Checks how text is measured and drawn on both bitmap kinds, and how fonts are sized and their
 * files found. Glyph shapes and advances are compared with a Python script that is handed the path
 * from FindFontFile and an em size in pixels, so both sides must work from the same face and size.
 * The other tests hold the drawing to rules that need no reference: clipping, a single ink colour,
 * the underline's place and what a text sink records.
 */
#include "platform/graphics/Fonts.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>

#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/DCM32.h"
#include "tests/platform/graphics/GraphicsTestUtil.h"

namespace vistrel {
namespace {

TFont FontOf(int points, TFontStyles style = 0) {
    TFont f;
    f.SetSize(points);
    f.Style = style;
    return f;
}

// Set pixels of a bitmap cropped to their bounding box, rows of '#' and '.'.
std::vector<std::string> Crop(const TPlmBitmap32& b, TColor32 ink) {
    // The start values make an empty result for a bitmap without ink: y0 stays INT_MAX and y1
    // stays -1, so the row loop below never runs. Other tests use this to check that nothing was
    // drawn.
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (b.GetPixel(x, y) == ink) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    std::vector<std::string> rows;
    for (int y = y0; y <= y1; ++y) {
        std::string r;
        for (int x = x0; x <= x1; ++x) r += b.GetPixel(x, y) == ink ? '#' : '.';
        rows.push_back(r);
    }
    return rows;
}

// Oracle: Pillow's monochrome rendering of the same face (text_oracle.py), glyph by glyph.
TEST(Fonts, GlyphsMatchPillowMonochrome) {
    // The byte goes to TextOut and the code point to the script, so a wrong Windows-1252 mapping
    // also shows up as a wrong glyph.
    struct Case {
        uint8_t c;  // Windows-1252 byte
        char32_t unicode;
    } chars[] = {{'A', U'A'}, {'g', U'g'}, {'W', U'W'}, {'1', U'1'}, {0xE9, U'\u00E9'}, {0x80, U'\u20AC'},
                 {0xC3, U'\u00C3'}, {0x9F, U'\u0178'}};
    for (TFontStyles style : {TFontStyles(0), TFontStyles(fsBold)}) {
        for (int em : {11, 16, 27, 53}) {
            // One run of the script serves all characters of a size. It gets their code points in
            // hex and answers in the same order, a row count followed by that many rows, so the
            // reading loop must follow the order of chars.
            std::string cmd = test::PythonCommand() + " " + test::SourcePath("tests/platform/graphics/text_oracle.py") +
                              " " + FindFontFile(style) + " " +
                              std::to_string(em);
            for (const auto& c : chars) {
                char hex[16];
                std::snprintf(hex, sizeof hex, " %X", unsigned(c.unicode));
                cmd += hex;
            }
            std::istringstream oracle(test::RunCommand(cmd).Output);
            for (const auto& c : chars) {
                size_t rows = 0;
                ASSERT_TRUE(oracle >> rows) << "oracle failed: " << cmd;
                std::vector<std::string> expected(rows);
                for (auto& r : expected) oracle >> r;
                // Starting half an em in on a bitmap three ems wide leaves room on every side of
                // the glyph. Crop then removes the offset, so the shape is compared but not its
                // position.
                TPlmBitmap32 b(3 * em, 3 * em);
                b.Font.SetHeight(-em);
                b.Font.Style = style;
                b.Font.Color = clWhite32;
                b.TextOut(em / 2, em / 2, std::string(1, char(c.c)));
                EXPECT_EQ(Crop(b, clWhite32), expected) << "U+" << std::hex << unsigned(c.unicode) << " at " << std::dec
                                                        << em << " px, style " << int(style);
            }
        }
    }
}

// Oracle: Pillow's unhinted advance of every character of the same face, rounded to whole
// pixels (halves up; near-halves are allowed either way); texts are not kerned. The recorded
// width of "No Image Data" at 40 points guards against the face or the rule changing.
TEST(Fonts, TextWidthsAreTheFontsAdvancesRounded) {
    struct Case {
        std::string text;
        int points;
        TFontStyles style;
        int height;
    } cases[] = {
        {"No Image Data", 40, 0, 60},
        {"No Image Data", 8, 0, 13},
        {"Hello, World 123", 12, 0, 19},
        {"AVAWAY To", 12, 0, 19},
        {"This is not a dicom image", 12, fsBold, 19},
        {"Z: 150% (120,88) = -1000 H", 9, fsItalic, 14},
        {"Procimal : 0.30 \xE7\xE3", 10, fsBold | fsItalic, 15},
    };
    for (const auto& c : cases) {
        TFont f = FontOf(c.points, c.style);
        int em = GetFontMetrics(f).EmPixels;
        std::string cmd = test::PythonCommand() + " " + test::SourcePath("tests/platform/graphics/text_oracle.py") +
                          " advances " + FindFontFile(c.style) + " " +
                          std::to_string(em);
        for (char ch : c.text) {
            char hex[16];
            // The cast to uint8_t comes first because char may be signed, and 0xE7 would then be
            // negative.
            std::snprintf(hex, sizeof hex, " %X", unsigned(Cp1252ToUnicode(uint8_t(ch))));
            cmd += hex;
        }
        std::istringstream oracle(test::RunCommand(cmd).Output);
        int sum = 0;
        for (char ch : c.text) {
            double advance = -1;
            ASSERT_TRUE(oracle >> advance) << cmd;
            int ours = TextWidth(f, std::string(1, ch));
            // Rounding to whole pixels moves an advance by at most 0.5, and 1/32 covers
            // near-halves: 8.52 may be given as 8 or 9.
            EXPECT_LE(std::abs(ours - advance), 0.5 + 1.0 / 32) << "'" << ch << "' in " << c.text;
            sum += ours;
        }
        int w = TextWidth(f, c.text);
        // The width of a text is the plain sum of its characters' widths. Kerning would break this
        // for pairs such as the AV in "AVAWAY To".
        EXPECT_EQ(w, sum) << c.text;
        EXPECT_EQ(TextWidth(f, c.text), w);
        EXPECT_EQ(TextHeight(f), c.height) << c.text << " " << c.points;
    }
    EXPECT_EQ(TextWidth(FontOf(40), "No Image Data"), 354);
    EXPECT_EQ(TextWidth(FontOf(12), ""), 0);
}

TEST(Fonts, NoImageDataAt40PointsFits512) {
    TPlmBitmap32 b(512, 512);
    b.Font.SetSize(40);
    b.Font.Color = clRed32;
    EXPECT_LT(b.TextWidth("No Image Data"), 512);
    b.TextOut(0, 256, "No Image Data");
    int right = -1, bottom = -1, n = 0;
    std::set<TColor32> colours;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            colours.insert(b.GetPixel(x, y));
            if (b.GetPixel(x, y) == clRed32) right = std::max(right, x), bottom = std::max(bottom, y), ++n;
        }
    // Without this count the two checks below would also pass on a blank bitmap, where right and
    // bottom stay -1.
    EXPECT_GT(n, 1000);
    EXPECT_LT(right, 500);
    EXPECT_LT(bottom, 256 + b.TextHeight("A"));
    EXPECT_EQ(colours, (std::set<TColor32>{0, clRed32}));  // no antialiasing
}

TEST(Fonts, SizesAndHeights) {
    struct Case {
        // The height is the points times 4/3, rounded, with the sign reversed: 8 gives 10.67 and
        // so -11, 40 gives 53.33 and so -53.
        int points, height;  // SetSize(points) gives Height
    } sizes[] = {{8, -11}, {9, -12}, {12, -16}, {40, -53}, {0, 0}, {-12, 16}};
    for (const auto& c : sizes) {
        TFont f;
        f.SetSize(c.points);
        EXPECT_EQ(f.Height(), c.height) << c.points;
    }
    TFont f;
    // The way back rounds as well: 53 * 3/4 = 39.75 gives 40.
    f.SetHeight(-53);
    EXPECT_EQ(f.Size(), 40);
    EXPECT_EQ(GetFontMetrics(f).EmPixels, 53);
    // A positive height is the cell: ascent + descent come out at about that height.
    f.SetHeight(30);
    EXPECT_NEAR(GetFontMetrics(f).Height, 30, 1);
    // Em sizes are clamped to 1..512 pixels.
    for (int h : {-100000, INT_MIN, 100000, INT_MAX}) {
        f.SetHeight(h);
        EXPECT_EQ(GetFontMetrics(f).EmPixels, 512) << h;
    }
    f.SetHeight(-1);
    EXPECT_EQ(GetFontMetrics(f).EmPixels, 1);
    f.SetHeight(INT_MIN);
    TPlmBitmap32 b(20, 20);
    b.Font = f;
    b.TextOut(0, 0, "W");  // a 512-pixel glyph clipped to the bitmap
}

TEST(Fonts, Windows1252) {
    // Bytes 0x80 to 0x9F are where this code page departs from Latin-1. The unassigned 0x81 maps
    // to itself, as do the bytes outside that range.
    struct Case {
        uint8_t byte;
        char32_t code;
    } cases[] = {{0x41, U'A'}, {0x80, 0x20AC}, {0x81, 0x81}, {0x8A, 0x0160}, {0x92, 0x2019}, {0x9F, 0x0178},
                 {0xA0, 0xA0}, {0xE7, 0xE7}, {0xFF, 0xFF}, {0x00, 0x00}};
    for (const auto& c : cases) EXPECT_EQ(Cp1252ToUnicode(c.byte), c.code) << int(c.byte);
}

TEST(Fonts, FontFileNextToTheProgramFirst) {
    auto exeDir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    auto beside = exeDir / "LiberationSans-Regular.ttf";
    // The expected path depends on whether the font lies beside the test program, so the test
    // holds for either setup.
    if (std::filesystem::exists(beside)) {
        EXPECT_EQ(FindFontFile(0), beside.string());
    } else {
        EXPECT_EQ(FindFontFile(0), "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
    }
    EXPECT_NE(FindFontFile(fsBold), FindFontFile(0));
    EXPECT_NE(FindFontFile(fsBold | fsItalic), FindFontFile(fsItalic));
}

TEST(Fonts, TextIsClippedAndFarCoordinatesAreHarmless) {
    TPlmBitmap32 b(30, 20);
    b.Font.SetSize(20);
    b.Font.Color = clWhite32;
    // INT_MAX - 3 is itself a valid position, but adding a glyph's width to it leaves the int
    // range.
    for (auto [x, y] : {std::pair{INT_MAX, 0}, {INT_MIN, 0}, {0, INT_MAX}, {0, INT_MIN}, {INT_MAX - 3, INT_MAX - 3},
                        {-1000, -1000}})
        b.TextOut(x, y, "WWWW");
    EXPECT_TRUE(Crop(b, clWhite32).empty());
    // Part of this W is still visible, so text that starts outside must be cut at the edge and not
    // dropped.
    b.TextOut(-5, -5, "W");
    EXPECT_FALSE(Crop(b, clWhite32).empty());
    b.Font.Style = fsUnderline | fsStrikeOut;
    b.TextOut(INT_MAX - 3, 0, "W");
}

TEST(Fonts, UnderlineAddsARowUnderTheText) {
    TPlmBitmap32 plain(80, 40), under(80, 40);
    plain.Font.SetSize(16);
    plain.Font.Color = clWhite32;
    under.Font = plain.Font;
    under.Font.Style = fsUnderline;
    plain.TextOut(2, 2, "over");
    under.TextOut(2, 2, "over");
    auto p = Crop(plain, clWhite32), u = Crop(under, clWhite32);
    // No letter of "over" descends below the baseline, so the underline lies under the lowest
    // glyph row and makes the box taller.
    EXPECT_GT(u.size(), p.size());
    EXPECT_EQ(u.back(), std::string(u.back().size(), '#'));
}

// The recording sink sees every text output with its place, font and extent.
TEST(Fonts, RecordingTextSink) {
    // Both bitmaps are given the sink's address, so it is declared first and outlives them.
    TRecordingTextSink sink;
    TPlmBitmap32 b(100, 50);
    b.SetTextSink(&sink);
    b.Font.SetSize(12);
    b.Font.Color = clYellow32;
    b.TextOut(6, 7, "DOEJOHN");
    // Empty text is recorded too, as Records[1], which is why the canvas text below is found at
    // index 2.
    b.TextOut(-3, 40, "");
    TBitmap b24(100, 50);
    b24.Canvas().SetTextSink(&sink);
    b24.Canvas().Font.SetSize(9);
    b24.Canvas().TextOut(1, 2, "Z: 150%");
    ASSERT_EQ(sink.Records.size(), 3u);
    EXPECT_EQ(sink.Records[0].Text, "DOEJOHN");
    EXPECT_EQ(sink.Records[0].X, 6);
    EXPECT_EQ(sink.Records[0].Y, 7);
    EXPECT_EQ(sink.Records[0].Font.Color, clYellow32);
    EXPECT_EQ(sink.Records[0].Width, b.TextWidth("DOEJOHN"));
    EXPECT_EQ(sink.Records[0].Height, b.TextHeight("DOEJOHN"));
    EXPECT_EQ(sink.Records[2].Font.Size(), 9);
    sink.Clear();
    EXPECT_TRUE(sink.Records.empty());
}

} // namespace
} // namespace vistrel
