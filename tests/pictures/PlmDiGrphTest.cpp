// The picture base class: formats, DIB layout, palettes, DPI, pages, assignment,
// registry and the negative transform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>

#include "dicom/dictionary/PlmMsg.h"
#include "dicom/pictures/PictureFormats.h"
#include "dicom/pictures/PlmDiGrph.h"
#include "dicom/pictures/PlmJpgGr.h"
#include "dicom/pictures/PlmTgaGr.h"
#include "dicom/pictures/PlmTifGr.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/DCM32.h"
#include "tests/pictures/PictureTestTools.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

using F = TImageFormat;

using test::ErrorOf;

// Oracle: the format table of the picture base class.
TEST(ImageFormat, BitCountsAndNames) {
    // The 4-bit and 8-bit depths are shared by a gray and a colour format, so a bit count alone
    // does not identify a format. if16Bit is valid but has an empty name, which a caller showing
    // names must expect.
    struct Row {
        F Format;
        int Bits;
        const char* Name;
    } rows[] = {
        {F::ifBlackWhite, 1, "Black and white"}, {F::ifGray16, 4, "16 shades of gray"},
        {F::ifGray256, 8, "256 shades of gray"}, {F::ifColor16, 4, "16 color"},
        {F::ifColor256, 8, "256 color"},         {F::ifTrueColor, 24, "True color"},
        {F::if16Bit, 16, ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ImageFormatBitCount(r.Format), r.Bits) << r.Name;
        EXPECT_EQ(ImageFormatName(r.Format), r.Name);
    }
    // A value outside the enumeration must raise the same error here and through NewImage, so a
    // bad cast cannot lead to a picture with an undefined row size.
    EXPECT_EQ(ErrorOf<ENorvessaError>([] { ImageFormatBitCount(static_cast<F>(7)); }),
              "Internal error: Invalid image format");
    EXPECT_EQ(ErrorOf<ENorvessaError>([] {
                  TDibGraphic g;
                  g.NewImage(2, 2, static_cast<F>(9), nullptr, 0, 0);
              }),
              "Internal error: Invalid image format");

    // The way back from bits to format loses information: 4 and 8 bits come back as the colour
    // formats. Code that wants gray has to say so itself instead of going through the bit count.
    struct BitsRow {
        int Bits;
        F Format;
    } bits[] = {{1, F::ifBlackWhite}, {4, F::ifColor16}, {8, F::ifColor256}, {24, F::ifTrueColor}};
    for (const BitsRow& r : bits) EXPECT_EQ(BitCountToImageFormat(r.Bits), r.Format) << r.Bits;
    // 16 is refused here although if16Bit has 16 bits, so that format cannot be reached from its
    // bit count.
    for (int b : {0, 2, 16, 32})
        EXPECT_EQ(ErrorOf<ENorvessaError>([b] { BitCountToImageFormat(b); }), "Unsupported bit count") << b;
}

// Oracle: hand-computed DIB rows, ((width * bits + 31) div 32) * 4, rows padded to 4 bytes.
TEST(DibGraphic, NewImageLayout) {
    // Widths are chosen so that the padding matters. 33 pixels at 1 bit give (33 + 31) div 32 = 2
    // words, 8 bytes; 5 pixels at 16 bits give (80 + 31) div 32 = 3 words, 12 bytes for 10 bytes
    // of pixels.
    struct Row {
        int Width, Height;
        F Format;
        int BitCount, RowSize, Colours;
    } rows[] = {
        {10, 10, F::ifGray16, 4, 8, 16},      {1, 1, F::ifBlackWhite, 1, 4, 2},
        {33, 2, F::ifBlackWhite, 1, 8, 2},    {7, 3, F::ifGray256, 8, 8, 256},
        {9, 1, F::ifColor16, 4, 8, 16},       {5, 2, F::ifColor256, 8, 8, 256},
        {3, 1, F::ifTrueColor, 24, 12, 0},    {5, 4, F::if16Bit, 16, 12, 0},
    };
    for (const Row& r : rows) {
        TDibGraphic g;
        g.NewImage(r.Width, r.Height, r.Format, nullptr, 0, 0);
        const TBitmapInfoHeader& h = g.BitmapInfo().Header;
        SCOPED_TRACE(ImageFormatName(r.Format) + " " + std::to_string(r.Width));
        EXPECT_EQ(h.Size, 40u);
        EXPECT_EQ(h.Width, r.Width);
        EXPECT_EQ(h.Height, r.Height);
        EXPECT_EQ(h.Planes, 1);
        EXPECT_EQ(h.BitCount, r.BitCount);
        EXPECT_EQ(h.Compression, 0u);
        EXPECT_EQ(g.RowSize(), r.RowSize);
        // The image size counts the row padding: the 5 x 4 picture at 16 bits takes 12 * 4 = 48
        // bytes, not 40.
        EXPECT_EQ(h.SizeImage, uint32_t(r.RowSize * r.Height));
        EXPECT_EQ(h.ClrUsed, uint32_t(r.Colours));
        EXPECT_EQ(g.LogPalette().Entries.size(), size_t(r.Colours));
        EXPECT_EQ(g.LogPalette().Version, 0x300);
        EXPECT_FALSE(g.GetEmpty());
        // Formats without a palette have a null converter, so code that looks up a nearest colour
        // must test for it first.
        EXPECT_EQ(g.Converter() != nullptr, r.Colours > 0);
        // Row 0 is stored last.
        EXPECT_EQ(g.ScanLine(0), g.Bits() + size_t(r.RowSize) * (r.Height - 1));
    }

    TDibGraphic g;
    // Neither a palette nor a resolution is given, so NewImage has to fill in both: the gray ramp
    // checked below, with steps of 255 / 15 = 17, and the screen's DPI.
    g.NewImage(10, 10, F::ifGray16, nullptr, 0, 0);
    for (int i = 0; i < 16; ++i) {
        const TPaletteEntry& e = g.LogPalette().Entries[size_t(i)];
        EXPECT_EQ(e.Red, i * 17);
        EXPECT_EQ(e.Green, i * 17);
        EXPECT_EQ(e.Blue, i * 17);
        // The palette lives in two places, the logical palette and the colour table behind the
        // header. They must hold the same colours, so a change to one needs the same change in the
        // other.
        EXPECT_EQ(g.BitmapInfo().Colors[size_t(i)].Red, i * 17);
    }
    EXPECT_EQ(g.GetXDpi(), ScreenPixelsPerInch);
    EXPECT_EQ(g.GetYDpi(), ScreenPixelsPerInch);

    // Freeing goes back to the empty state, in which the size queries answer 0 instead of failing.
    g.FreeImage();
    EXPECT_TRUE(g.GetEmpty());
    EXPECT_EQ(g.GetWidth(), 0);
    EXPECT_EQ(g.RowSize(), 0);
}

// Zero sizes and sizes whose pixel memory would pass 1 GiB are refused before anything
// is allocated.
TEST(DibGraphic, RefusesEmptyAndOversizedImages) {
    // Negative sizes count as empty, so a negative height does not ask for a top-down bitmap. In
    // the big rows the byte count passes 32 bits: INT_MAX x 1 at 24 bits needs about 6.4 billion
    // bytes, which would wrap in 32-bit arithmetic and could look small enough.
    struct Row {
        int Width, Height;
        F Format;
    } rows[] = {
        {0, 10, F::ifTrueColor},        {10, 0, F::ifGray256},          {-1, 5, F::ifBlackWhite},
        {5, -3, F::ifColor16},          {65500, 65500, F::ifTrueColor}, {65500, 65500, F::ifGray256},
        {INT_MAX, INT_MAX, F::ifBlackWhite}, {INT_MAX, 1, F::ifTrueColor}, {40000, 40000, F::if16Bit},
    };
    for (const Row& r : rows) {
        TDibGraphic g;
        // The picture holds a valid image first, so the emptiness check below shows that a refused
        // call also drops what was there before.
        g.NewImage(4, 4, F::ifGray256, nullptr, 0, 0);
        EXPECT_EQ(ErrorOf<EOutOfResources>([&] { g.NewImage(r.Width, r.Height, r.Format, nullptr, 0, 0); }),
                  "Out of resources")
            << r.Width << "x" << r.Height;
        EXPECT_TRUE(g.GetEmpty());
    }
}

// Pixel memory, row size and header all depend on the size, so the width and height setters refuse
// and leave the picture as it was. The JPEG class shows that a derived picture keeps this rule.
TEST(DibGraphic, DimensionsChangeOnlyThroughNewImage) {
    TJpegGraphic g;
    g.NewImage(3, 3, F::ifTrueColor, nullptr, 0, 0);
    EXPECT_EQ(ErrorOf<ENorvessaError>([&] { g.SetWidth(5); }), "Dimensions must be change with the NewImage method");
    EXPECT_EQ(ErrorOf<ENorvessaError>([&] { g.SetHeight(5); }), "Dimensions must be change with the NewImage method");
    EXPECT_EQ(g.GetWidth(), 3);
}

// Oracle: 1 inch = 0.0254 m, so pels per metre = dpi / 0.0254 rounded, and back.
TEST(DibGraphic, DpiAndPixelsPerMetre) {
    // Both directions must round, not cut. 72 dpi is 2834.6, stored as 2835; 1 dpi is stored as
    // 39, which comes back as 0.99 and has to read as 1, where cutting would give 0.
    struct Row {
        int Dpi;
        int32_t Pels;
    } rows[] = {{300, 11811}, {72, 2835}, {96, 3780}, {600, 23622}, {1, 39}, {71, 2795}, {2400, 94488}};
    for (const Row& r : rows) {
        TDibGraphic g;
        // The resolution goes in twice, through NewImage and then through the setters, because
        // both ways must store the same pels per metre.
        g.NewImage(2, 2, F::ifTrueColor, nullptr, r.Dpi, r.Dpi);
        EXPECT_EQ(g.BitmapInfo().Header.XPelsPerMeter, r.Pels) << r.Dpi;
        g.SetXDpi(r.Dpi);
        g.SetYDpi(r.Dpi);
        EXPECT_EQ(g.BitmapInfo().Header.XPelsPerMeter, r.Pels);
        EXPECT_EQ(g.BitmapInfo().Header.YPelsPerMeter, r.Pels);
        EXPECT_EQ(g.GetXDpi(), r.Dpi);
        EXPECT_EQ(g.GetYDpi(), r.Dpi);
    }
}

// Oracle: the 16 standard colours listed with the base class; gray ramps i * 255 / (n - 1).
TEST(Palettes, Defaults) {
    // Entries are in R, G, B order. In the first eight, bit 2 of the index switches red, bit 1
    // green and bit 0 blue, at 170. Index 6 is the exception: brown (170,85,0) instead of
    // (170,170,0).
    const uint8_t vga[16][3] = {{0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
                                {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
                                {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
                                {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255}};
    // Turns an entry into a vector so that a failed comparison prints the three components; the
    // fourth field of the entry is left out of the comparison.
    auto rgb = [](const TPaletteEntry& e) { return std::vector<int>{e.Red, e.Green, e.Blue}; };
    const auto& c16 = DefaultPalette(F::ifColor16)->Entries;
    const auto& c256 = DefaultPalette(F::ifColor256)->Entries;
    ASSERT_EQ(c16.size(), 16u);
    ASSERT_EQ(c256.size(), 256u);
    for (int i = 0; i < 16; ++i) {
        const std::vector<int> want{vga[i][0], vga[i][1], vga[i][2]};
        EXPECT_EQ(rgb(c16[size_t(i)]), want) << i;
        EXPECT_EQ(rgb(c256[size_t(i)]), want) << i;
    }
    for (int i = 16; i < 32; ++i) {  // 16 grays
        const auto& e = c256[size_t(i)];
        EXPECT_TRUE(e.Red == e.Green && e.Green == e.Blue) << i;
    }
    // Entries 32 to 247 are 248 - 32 = 216 in number, so a count of 216 means that none of them is
    // a gray.
    int coloured = 0;
    for (int i = 32; i < 248; ++i) {
        const auto& e = c256[size_t(i)];
        coloured += !(e.Red == e.Green && e.Green == e.Blue);
    }
    EXPECT_EQ(coloured, 216);
    // The colours end at entry 247; the last eight entries fill the table up to 256 with black.
    for (int i = 248; i < 256; ++i) EXPECT_EQ(rgb(c256[size_t(i)]), (std::vector<int>{0, 0, 0})) << i;

    const auto& bw = DefaultPalette(F::ifBlackWhite)->Entries;
    ASSERT_EQ(bw.size(), 2u);
    EXPECT_EQ(rgb(bw[0]), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(rgb(bw[1]), (std::vector<int>{255, 255, 255}));
    const auto& g256 = DefaultPalette(F::ifGray256)->Entries;
    ASSERT_EQ(g256.size(), 256u);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(rgb(g256[size_t(i)]), (std::vector<int>{i, i, i}));
    // Formats that store colours directly have no default palette. The result is null, not an
    // empty palette, so it must be tested before use.
    EXPECT_EQ(DefaultPalette(F::ifTrueColor), nullptr);
    EXPECT_EQ(DefaultPalette(F::if16Bit), nullptr);
}

// Oracle: squared RGB distances worked by hand against the 16 standard colours.
TEST(Palettes, NearestIndexThroughTheCache) {
    TRgbToPaletteConverter converter(*DefaultPalette(F::ifColor16));
    struct Row {
        uint32_t Rgb;
        int Index;
    } rows[] = {
        {0xFF0000, 4},  // (170,0,0) at 7225, before (255,85,85) at 14450
        {0xFFFFFF, 15}, {0xFAFA50, 14}, {0x0000AA, 1},
        {0x808080, 7},  // (170,170,170) at 5292 beats (85,85,85) at 5547
    };
    // The five colours differ modulo 1020, so each falls into a cache slot of its own and has to
    // be searched: five misses and no hit.
    for (const Row& r : rows) EXPECT_EQ(converter.NearestIndex(r.Rgb), r.Index) << std::hex << r.Rgb;
    EXPECT_EQ(converter.Misses(), 5);
    EXPECT_EQ(converter.Hits(), 0);
    // The same colour again, with its slot not yet overwritten, is answered from the cache.
    EXPECT_EQ(converter.NearestIndex(0xFF0000), 4);
    EXPECT_EQ(converter.Hits(), 1);
    // 0xFF0000 mod 1020 = 0: black takes red's slot, and red must be searched again.
    EXPECT_EQ(converter.NearestIndex(0x000000), 0);
    EXPECT_EQ(converter.NearestIndex(0xFF0000), 4);
    // Black and the second search for red add two misses to the five. The slot has to remember
    // which colour it holds; going by the slot number alone, black would have got red's index 4.
    EXPECT_EQ(converter.Misses(), 7);
    EXPECT_EQ(converter.Hits(), 1);
}

// Oracle: the row layouts of the accessor table (bit 7 first, high nibble first, B G R).
TEST(DibGraphic, RowAccessors) {
    // Pixel 9 at 1 bit lies in byte 9 div 8 = 1, at bit 7 - 1 = 6, hence 0x40. At 4 bits the odd
    // pixel 3 takes the low nibble of byte 1 and the even pixel 2 the high nibble. 16-bit values
    // are stored low byte first.
    struct Row {
        F Format;
        int X;
        uint32_t Value;
        std::vector<uint8_t> Bytes;  // the start of row 0 afterwards
    } rows[] = {
        {F::ifBlackWhite, 9, 1, {0x00, 0x40}},
        {F::ifBlackWhite, 0, 7, {0x80}},
        {F::ifGray16, 3, 0xA, {0x00, 0x0A}},
        {F::ifColor16, 2, 0xC, {0x00, 0xC0}},
        {F::ifGray256, 2, 200, {0, 0, 200}},
        {F::ifTrueColor, 1, 0x112233, {0, 0, 0, 0x33, 0x22, 0x11}},
        {F::if16Bit, 1, 0xBEEF, {0, 0, 0xEF, 0xBE}},
    };
    for (const Row& r : rows) {
        TDibGraphic g;
        // The zero bytes expected around the written pixel rely on NewImage clearing the pixel
        // memory.
        g.NewImage(12, 2, r.Format, nullptr, 0, 0);
        // The setter works on a row pointer, so ScanLine has already dealt with the bottom-up
        // order and the accessor handles the position within the row.
        g.PixelSetter()(g.ScanLine(0), r.X, r.Value);
        const std::vector<uint8_t> got(g.ScanLine(0), g.ScanLine(0) + r.Bytes.size());
        EXPECT_EQ(got, r.Bytes) << ImageFormatName(r.Format) << " x=" << r.X;
        // At 1 bit a written 7 reads back as 1: the value must not spill into the neighbouring
        // pixels of the byte.
        EXPECT_EQ(g.PixelGetter()(g.ScanLine(0), r.X), r.Format == F::ifBlackWhite ? 1 : r.Value);
        // Row 1 untouched.
        EXPECT_EQ(g.PixelGetter()(g.ScanLine(1), r.X), 0u);
    }
    TDibGraphic g;
    g.NewImage(12, 2, F::ifGray256, nullptr, 0, 0);
    // Valid rows run from 0 to height - 1 and valid columns from 0 to width - 1. The first value
    // past the end must already be refused, since it would address memory outside the picture.
    EXPECT_THROW(g.ScanLine(2), ERangeError);
    EXPECT_THROW(g.ScanLine(-1), ERangeError);
    EXPECT_THROW(g.GetPixelRgb(12, 0), ERangeError);
}

TEST(DibGraphic, PixelsByColourAndIndex) {
    TDibGraphic colour;
    colour.NewImage(4, 4, F::ifColor16, nullptr, 0, 0);
    // Writing a colour to a palette picture stores the index of the nearest entry, so reading may
    // give another colour: pure red goes in, entry 4 is stored and 0xAA0000 comes out.
    colour.SetPixelRgb(1, 2, 0xFF0000);
    EXPECT_EQ(colour.GetPixelIndex(1, 2), 4u);
    EXPECT_EQ(colour.GetPixelRgb(1, 2), 0xAA0000u);
    colour.SetPixelIndex(3, 3, 14);
    EXPECT_EQ(colour.GetPixelRgb(3, 3), 0xFFFF55u);

    TDibGraphic rgb;
    rgb.NewImage(4, 4, F::ifTrueColor, nullptr, 0, 0);
    rgb.SetPixelRgb(0, 0, 0x123456);
    EXPECT_EQ(rgb.GetPixelRgb(0, 0), 0x123456u);
    // Index access on a true colour picture is refused in both directions, so that a colour value
    // is not mistaken for a palette index.
    EXPECT_EQ(ErrorOf<ENorvessaError>([&] { rgb.GetPixelIndex(0, 0); }), "The image does not have a palette");
    EXPECT_EQ(ErrorOf<ENorvessaError>([&] { rgb.SetPixelIndex(0, 0, 1); }), "The image does not have a palette");

    // A palette of 4 entries on an 8-bit picture: indices past it read as black.
    TLogPalette four;
    four.Entries = {{10, 20, 30, 0}, {40, 50, 60, 0}, {1, 2, 3, 0}, {4, 5, 6, 0}};
    TDibGraphic small;
    small.NewImage(2, 1, F::ifColor256, &four, 0, 0);
    // The number of colours follows the palette handed in, not the 256 that 8 bits could address.
    EXPECT_EQ(small.BitmapInfo().Header.ClrUsed, 4u);
    small.SetPixelIndex(0, 0, 1);
    // Index 200 is stored as it is although the palette ends at 3. The lookup on reading has to
    // catch it, because the pixel bytes may hold values beyond the palette.
    small.SetPixelIndex(1, 0, 200);
    // Entry 1 is (40,50,60), in hexadecimal 28 32 3C.
    EXPECT_EQ(small.GetPixelRgb(0, 0), 0x28323Cu);
    EXPECT_EQ(small.GetPixelRgb(1, 0), 0u);
}

// Three images in one stream; image n is 2 x 1 gray pixels of value n.
class TThreePages : public TDibGraphic {
public:
    std::string ClassName() const override { return "TThreePages"; }
    int Count = 3;
    // Answers without touching the stream, so counting the images does not move the position from
    // which the pages are loaded.
    int GetImageCount(TStream&) override { return Count; }
    void LoadImageFromStream(TStream& stream, int n) override {
        uint8_t b = 0;
        stream.ReadBuffer(&b, 1);  // every page reads from the same start
        NewImage(2, 1, TImageFormat::ifGray256, nullptr, 0, 0);
        // The pixel tells both the page and the byte it was read from: page 2 with a first byte of
        // 1 gives 21.
        ScanLine(0)[0] = static_cast<uint8_t>(n * 10 + b);
    }

protected:
    // Gives an empty picture of this same class, so that a page loads through the override above.
    // Count has to be carried over, as a new object starts at 3 again.
    std::unique_ptr<TDibGraphic> NewInstance() const override {
        auto page = std::make_unique<TThreePages>();
        page->Count = Count;
        return page;
    }
};

TEST(DibGraphic, PagesAndAnimation) {
    TMemoryStream stream;
    stream.WriteValue<uint8_t>(1);
    // This byte shows up a missing rewind between the pages: page 2 would read 99 and hold 20 + 99
    // = 119 instead of 21.
    stream.WriteValue<uint8_t>(99);

    TThreePages g;
    int changes = 0;
    // Counts the notifications and checks that they come from the picture itself, not from one of
    // the pages loaded on its behalf.
    g.OnChange = [&](TObject* sender) {
        EXPECT_EQ(sender, &g);
        ++changes;
    };
    // Loading looks at this switch, so it has to be set before LoadFromStream; the picture then
    // keeps the pages for the animation.
    g.SetLoadAllImages(true);
    g.Interval = 50;
    stream.SetPosition(0);
    g.LoadFromStream(stream);
    ASSERT_EQ(g.GetLoadedImageCount(), 3);
    EXPECT_EQ(g.CurrentPage(), 1);
    EXPECT_EQ(g.ScanLine(0)[0], 11);
    EXPECT_EQ(g.Page(2).ScanLine(0)[0], 31);
    // Three pages were read, but a listener hears of one change for the whole load.
    EXPECT_EQ(changes, 1);

    // The cast to a reference throws if the default factory supplies another kind of timer. With
    // the manual timer time advances through Tick alone, so the test neither waits nor depends on
    // the clock.
    auto& timer = dynamic_cast<TManualAnimationTimer&>(g.Timer());
    EXPECT_FALSE(timer.GetEnabled());
    g.SetAnimate(true);
    EXPECT_TRUE(timer.GetEnabled());
    EXPECT_EQ(timer.GetInterval(), 50);
    // The animation starts on page 1, so the first tick shows page 2. After page 3 it wraps to
    // page 1 and goes on.
    const int expected[] = {21, 31, 11, 21};
    for (int value : expected) {
        timer.Tick();
        EXPECT_EQ(g.ScanLine(0)[0], value);
    }
    EXPECT_EQ(g.CurrentPage(), 2);
    // The pages' own interval (200) does not replace the picture's.
    EXPECT_EQ(g.Interval, 50);
    EXPECT_EQ(timer.GetInterval(), 50);
    g.SetAnimate(false);
    EXPECT_FALSE(timer.GetEnabled());
    // A tick that arrives after the animation was stopped must not move the page.
    timer.Tick();
    EXPECT_EQ(g.CurrentPage(), 2);

    // Pages are numbered from 1, so with three pages both 0 and 4 are out of range. The message
    // text is compared literally.
    EXPECT_EQ(ErrorOf<ENorvessaError>([&] { g.SetCurrentImage(4); }), "Frame 4 não existe");
    EXPECT_EQ(ErrorOf<ENorvessaError>([&] { g.SetCurrentImage(0); }), "Frame 0 não existe");

    // A two-image stream.
    TThreePages two;
    // With two images the range has to end at 2; the page number accepted follows the pages
    // loaded, not a fixed limit.
    two.Count = 2;
    two.SetLoadAllImages(true);
    stream.SetPosition(0);
    two.LoadFromStream(stream);
    EXPECT_EQ(two.GetLoadedImageCount(), 2);
    EXPECT_EQ(ErrorOf<ENorvessaError>([&] { two.SetCurrentImage(3); }), "Frame 3 não existe");

    // A single image switches LoadAllImages off and reads PageIndex.
    TThreePages one;
    one.Count = 1;
    // PageIndex goes to LoadImageFromStream as it is, even though it is larger than the image
    // count of 1.
    one.PageIndex = 5;
    one.SetLoadAllImages(true);
    // Loading starts at the stream's current position, here the second byte, so the pixel is 5 *
    // 10 + 99 = 149.
    stream.SetPosition(1);
    one.LoadFromStream(stream);
    EXPECT_FALSE(one.GetLoadAllImages());
    // A single image is held by the picture itself and not as a page, so the count of loaded pages
    // is 0.
    EXPECT_EQ(one.GetLoadedImageCount(), 0);
    EXPECT_EQ(one.ScanLine(0)[0], 50 + 99);
    // Without loaded pages there is nothing to step through, and asking for animation leaves the
    // timer off.
    one.SetAnimate(true);
    EXPECT_FALSE(one.Timer().GetEnabled());
}

// The timer service is injectable: pictures take theirs from the factory.
TEST(DibGraphic, AnimationTimerFactory) {
    // The type of its own lets the casts below tell this timer from the default one, and the
    // counter shows how many were made.
    struct TRecordingTimer : TManualAnimationTimer {
        explicit TRecordingTimer(int& made) { ++made; }
    };
    int made = 0;
    // The factory is global and captures the local counter by reference, so it has to be taken out
    // again before this test returns.
    SetAnimationTimerFactory([&] { return std::make_unique<TRecordingTimer>(made); });
    {
        TDibGraphic g;
        EXPECT_NE(dynamic_cast<TRecordingTimer*>(&g.Timer()), nullptr);
    }
    // Null restores the default factory. Later tests depend on it, as they cast the timer to
    // TManualAnimationTimer.
    SetAnimationTimerFactory(nullptr);
    TDibGraphic g;
    EXPECT_EQ(dynamic_cast<TRecordingTimer*>(&g.Timer()), nullptr);
    EXPECT_EQ(made, 1);
}

// A graphic of another kind: 3 x 2, draws red.
class TIcon : public TGraphic {
public:
    // The refusal of AssignTo below quotes this name.
    std::string ClassName() const override { return "TIcon"; }
    // Drawing is the one way to get pixels out of this class, so assigning it to a picture has to
    // go through a canvas.
    void Draw(TCanvas& canvas, const TRect& rect) const override {
        canvas.Brush.Color = clRed32;
        canvas.FillRect(rect);
    }
    bool GetEmpty() const override { return false; }
    int GetWidth() const override { return 3; }
    int GetHeight() const override { return 2; }
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) override {}
};

TEST(DibGraphic, AssignBetweenPictures) {
    TLogPalette palette;
    // Colours unlike the default black and white, so a copy that fell back on the default palette
    // would be noticed.
    palette.Entries = {{1, 2, 3, 0}, {200, 100, 50, 0}};
    TDibGraphic source;
    source.NewImage(5, 3, F::ifBlackWhite, &palette, 150, 75);
    // The last pixel of the last row, which a copy that is short by a row or a column would lose.
    source.SetPixelIndex(4, 2, 1);
    source.Interval = 70;

    // The target is of another picture class: Assign carries over the image and its settings,
    // while the target stays a JPEG picture.
    TJpegGraphic copy;
    copy.Assign(&source);
    EXPECT_EQ(copy.ImageFormat(), F::ifBlackWhite);
    EXPECT_EQ(copy.GetWidth(), 5);
    EXPECT_EQ(copy.GetXDpi(), 150);
    EXPECT_EQ(copy.GetYDpi(), 75);
    EXPECT_EQ(copy.Interval, 70);
    EXPECT_EQ(copy.GetPixelRgb(4, 2), 0xC86432u);
    EXPECT_EQ(copy.LogPalette().Entries, palette.Entries);
    // Compares the whole pixel block with its padding: rows of 4 bytes times 3 rows, 12 bytes.
    EXPECT_EQ(0, std::memcmp(copy.Bits(), source.Bits(), source.BitmapInfo().Header.SizeImage));

    TDibGraphic back;
    source.AssignTo(back);
    EXPECT_EQ(back.GetPixelIndex(4, 2), 1u);
    // A copy that freed its target before reading the source would destroy the image here.
    back.Assign(&back);  // itself: nothing lost
    EXPECT_EQ(back.GetPixelIndex(4, 2), 1u);
    back.Assign(nullptr);
    EXPECT_TRUE(back.GetEmpty());

    TIcon icon;
    // A picture cannot write itself into a graphic of an unrelated class. The message names both
    // classes so the caller sees which pair failed.
    EXPECT_EQ(ErrorOf<ENorvessaError>([&] { source.AssignTo(icon); }), "Cannot assign a TDibGraphic to a TIcon");
    TDibGraphic fromIcon;
    // The other direction works: the icon is drawn at its own size of 3 x 2, and the result is
    // true colour because a drawing brings no palette.
    fromIcon.Assign(&icon);
    EXPECT_EQ(fromIcon.ImageFormat(), F::ifTrueColor);
    EXPECT_EQ(fromIcon.GetWidth(), 3);
    EXPECT_EQ(fromIcon.GetPixelRgb(2, 1), 0xFF0000u);
}

// A taken picture ends where Assign's copy would, its pixels moved rather than copied;
// a TIFF takes the rows per strip as Assign gives them.
TEST(DibGraphic, TakeImageMovesThePixelsOfAPictureNoLongerNeeded) {
    TLogPalette palette;
    palette.Entries = {{1, 2, 3, 0}, {200, 100, 50, 0}};
    TTiffGraphic source;
    source.NewImage(5, 3, F::ifBlackWhite, &palette, 150, 75);
    source.SetPixelIndex(4, 2, 1);
    source.Interval = 70;
    // This setting belongs to the TIFF class and not to the picture base class, so both Assign and
    // TakeImage have to carry it beyond the common part.
    source.RowsPerStrip = 2;
    TTiffGraphic copy;
    copy.Assign(&source);

    // Remember the address before the move, because afterwards the source no longer holds the
    // pixels. Finding the same address in the target proves that nothing was copied.
    const uint8_t* pixels = source.Bits();
    TTiffGraphic taken;
    taken.TakeImage(source);
    EXPECT_EQ(taken.Bits(), pixels);
    // Taking leaves the source empty, so two pictures do not own the same pixel memory.
    EXPECT_TRUE(source.GetEmpty());
    for (const TTiffGraphic* g : {&copy, &taken}) {
        EXPECT_EQ(g->ImageFormat(), F::ifBlackWhite);
        EXPECT_EQ(g->GetWidth(), 5);
        EXPECT_EQ(g->GetHeight(), 3);
        EXPECT_EQ(g->GetXDpi(), 150);
        EXPECT_EQ(g->Interval, 70);
        EXPECT_EQ(g->RowsPerStrip, 2);
        // No compression was set in this test; both ways have to end with the one that goes with
        // the black and white picture.
        EXPECT_EQ(g->Compression(), TTiffCompression::tcCcittGroup4);
        EXPECT_EQ(g->GetPixelRgb(4, 2), 0xC86432u);
        EXPECT_EQ(g->LogPalette().Entries, palette.Entries);
    }
    EXPECT_EQ(0, std::memcmp(copy.Bits(), taken.Bits(), copy.BitmapInfo().Header.SizeImage));
    EXPECT_EQ(copy.BitmapInfo().Header.XPelsPerMeter, taken.BitmapInfo().Header.XPelsPerMeter);
    EXPECT_EQ(copy.BitmapInfo().Header.SizeImage, taken.BitmapInfo().Header.SizeImage);

    TJpegGraphic empty, into;
    into.NewImage(2, 2, F::ifTrueColor, nullptr, 0, 0);
    // Taking from an empty picture empties the target as well, just as assigning nothing does.
    into.TakeImage(empty);
    EXPECT_TRUE(into.GetEmpty());
    // The step before emptied the picture, so it needs an image again for the check with itself to
    // mean something.
    into.NewImage(2, 2, F::ifTrueColor, nullptr, 0, 0);
    into.TakeImage(into);  // itself: nothing lost
    EXPECT_FALSE(into.GetEmpty());
}

// Oracle: the palette colours and B G R bytes put in by hand.
TEST(DibGraphic, AssignWithPlatformBitmaps) {
    TDibGraphic colour;
    colour.NewImage(3, 2, F::ifColor16, nullptr, 0, 0);
    colour.SetPixelIndex(0, 0, 12);  // (255,85,85)
    colour.SetPixelIndex(2, 1, 9);   // (85,85,255)

    TBitmap bitmap;
    // The target bitmap starts without a size and takes that of the picture; palette indices turn
    // into their colours on the way.
    colour.AssignTo(bitmap);
    ASSERT_EQ(bitmap.Width(), 3);
    ASSERT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(bitmap.GetPixel(0, 0), Color32(255, 85, 85));
    EXPECT_EQ(bitmap.GetPixel(2, 1), Color32(85, 85, 255));
    EXPECT_EQ(bitmap.GetPixel(1, 0), Color32(0, 0, 0));

    TPlmBitmap32 bitmap32;
    colour.AssignTo(bitmap32);
    EXPECT_EQ(bitmap32.GetPixel(0, 0), Color32(255, 85, 85));
    EXPECT_EQ(bitmap32.GetPixel(2, 1), Color32(85, 85, 255));

    TBitmap source(2, 2);
    source.SetPixel(1, 0, Color32(10, 20, 30));
    TDibGraphic fromBitmap;
    fromBitmap.Assign(source);
    EXPECT_EQ(fromBitmap.ImageFormat(), F::ifTrueColor);
    EXPECT_EQ(fromBitmap.GetPixelRgb(1, 0), 0x0A141Eu);
    // The platform bitmap brings no resolution, so the screen's value is used, as with a DPI of 0.
    EXPECT_EQ(fromBitmap.GetXDpi(), ScreenPixelsPerInch);

    TPlmBitmap32 source32(2, 1);
    // The alpha of 0x40 is dropped and the colour is taken as it stands. Multiplying by the alpha
    // would have turned (1,2,3) into nearly black.
    source32.SetPixel(0, 0, Color32(1, 2, 3, 0x40));
    TDibGraphic from32;
    from32.Assign(source32);
    EXPECT_EQ(from32.GetPixelRgb(0, 0), 0x010203u);

    // 16-bit pixels show as 5-5-5 RGB.
    TDibGraphic words;
    words.NewImage(1, 1, F::if16Bit, nullptr, 0, 0);
    // The 16-bit format has no palette, yet index access is accepted here and stores the raw word.
    // Green 16 of 31 has to widen to 132, since 16 * 255 / 31 = 131.6; a plain shift by three
    // would give 128.
    words.SetPixelIndex(0, 0, (31u << 10) | (16u << 5));
    words.AssignTo(bitmap);
    EXPECT_EQ(bitmap.GetPixel(0, 0), Color32(255, 132, 0));

    TDibGraphic empty;
    // The bitmap still holds the pixel of the step before, so this shows that assigning an empty
    // picture clears the target.
    empty.AssignTo(bitmap);
    EXPECT_TRUE(bitmap.Empty());
}

TEST(DibGraphic, DrawStretchesThenNotifies) {
    TDibGraphic g;
    g.NewImage(2, 1, F::ifTrueColor, nullptr, 0, 0);
    g.SetPixelRgb(0, 0, 0x0000FF);
    g.SetPixelRgb(1, 0, 0x00FF00);
    int drawn = 0;
    g.OnAfterDraw = [&](TObject* sender) {
        EXPECT_EQ(sender, &g);
        ++drawn;
    };
    TBitmap canvas(6, 3);
    // Right and bottom are exclusive: the rectangle is 4 x 2, so each of the two source pixels
    // covers a 2 x 2 block. Columns 0 and 5 lie outside and must keep the canvas colour.
    g.Draw(canvas.Canvas(), {1, 1, 5, 3});
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(canvas.GetPixel(0, 1), Color32(0, 0, 0));
    EXPECT_EQ(canvas.GetPixel(1, 1), Color32(0, 0, 255));
    EXPECT_EQ(canvas.GetPixel(2, 2), Color32(0, 0, 255));
    EXPECT_EQ(canvas.GetPixel(3, 1), Color32(0, 255, 0));
    EXPECT_EQ(canvas.GetPixel(4, 2), Color32(0, 255, 0));
    EXPECT_EQ(canvas.GetPixel(5, 1), Color32(0, 0, 0));
}

// Oracle: the percent rule (position - min) * 100 div (max - min), clamped.
TEST(Helpers, DoProgress) {
    // Last is the percent reported before, and the callback runs just when the percent changes;
    // 255 cannot equal a percent and so forces the first call. Results are cut, 2 of 3 giving 66.
    // When Max equals Min there is no range to divide by, and the position decides between 0 and
    // 100.
    struct Row {
        int64_t Position, Min;
        int Last;
        int64_t Max;
        int Percent;
        bool Called;
    } rows[] = {
        {0, 0, 255, 100, 0, true},  {50, 0, 0, 100, 50, true},   {50, 0, 50, 100, 50, false},
        {150, 0, 0, 100, 100, true}, {-5, 0, 10, 100, 0, true},   {5, 10, 255, 10, 0, true},
        {1, 0, 0, 3, 33, true},      {2, 0, 33, 3, 66, true},     {9, 0, 255, 9, 100, true},
    };
    for (const Row& r : rows) {
        // -1 lies outside 0 to 100 and so stands for a callback that was not called.
        int heard = -1;
        TObject sender;
        const int p = DoProgress(&sender, r.Position, r.Min, r.Last, r.Max, [&](TObject* s, int percent) {
            EXPECT_EQ(s, &sender);
            heard = percent;
        });
        EXPECT_EQ(p, r.Percent) << r.Position << "/" << r.Max;
        EXPECT_EQ(heard, r.Called ? r.Percent : -1) << r.Position << "/" << r.Max;
    }
    // Without a callback the percent is still computed and returned, 5 * 100 div 10 = 50.
    EXPECT_EQ(DoProgress(nullptr, 5, 0, 255, 10, nullptr), 50);
    EXPECT_EQ(ClampValue(5, 0, 3), 3);
    EXPECT_EQ(ClampValue(-5, 0, 3), 0);
}

TEST(Helpers, FormatDateAndTimeWith) {
    // In a date mm is the month, while minutes are written nn, so the two cannot be confused in
    // one pattern.
    EXPECT_EQ(FormatDateWith("yyyy-mm-dd", EncodeDate(2024, 3, 5)), "2024-03-05");
    EXPECT_EQ(FormatDateWith("dd/mm/yy", EncodeDate(1999, 12, 31)), "31/12/99");
    EXPECT_EQ(FormatTimeWith("hh:nn", EncodeTime(7, 5, 0, 0)), "07:05");
    // The formats given above hold for a single call; the global settings must still have their
    // default afterwards.
    EXPECT_EQ(FormatSettings().ShortDateFormat, TFormatSettings().ShortDateFormat);
}

TEST(Transforms, Negative) {
    TNegativeTransform negative;
    std::vector<int> percents;
    negative.OnProgress = [&](TObject*, int p) { percents.push_back(p); };

    TDibGraphic gray;
    // With five rows the last one has number 4, so the row number runs over 0 to 4 and the percent
    // rises by 25 a row.
    gray.NewImage(3, 5, F::ifGray256, nullptr, 0, 0);
    gray.SetPixelIndex(0, 0, 10);
    gray.SetPixelIndex(2, 4, 255);
    // For gray the pixel values are inverted, 10 becoming 255 - 10 = 245, while the palette stays.
    // Inverting both would bring back the original look.
    negative.Apply(gray);
    EXPECT_EQ(gray.GetPixelIndex(0, 0), 245u);
    EXPECT_EQ(gray.GetPixelIndex(2, 4), 0u);
    EXPECT_EQ(gray.GetPixelIndex(1, 1), 255u);
    EXPECT_EQ(gray.LogPalette().Entries[10].Red, 10);  // the gray ramp stays
    // The progress checks have to come before the next Apply, because the same handler keeps
    // adding to the list.
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_EQ(percents.size(), 5u);  // 0, 25, 50, 75, 100: one a row

    TDibGraphic bw;
    // Nine pixels put the last one into a second byte, so the inversion has to go past the first.
    bw.NewImage(9, 1, F::ifBlackWhite, nullptr, 0, 0);
    bw.SetPixelIndex(8, 0, 1);
    negative.Apply(bw);
    EXPECT_EQ(bw.GetPixelIndex(8, 0), 0u);
    EXPECT_EQ(bw.GetPixelIndex(0, 0), 1u);

    TDibGraphic rgb;
    rgb.NewImage(2, 2, F::ifTrueColor, nullptr, 0, 0);
    // The components invert separately: 10 to EF, F0 to 0F and 80 to 7F.
    rgb.SetPixelRgb(1, 1, 0x10F080);
    negative.Apply(rgb);
    EXPECT_EQ(rgb.GetPixelRgb(1, 1), 0xEF0F7Fu);
    EXPECT_EQ(rgb.GetPixelRgb(0, 0), 0xFFFFFFu);

    TDibGraphic colour;
    colour.NewImage(2, 1, F::ifColor16, nullptr, 0, 0);
    colour.SetPixelIndex(0, 0, 4);                 // (170,0,0)
    // This puts the answer 11 into the lookup cache on purpose. After the inversion entry 4 is
    // (255 - 170, 255, 255), exactly this colour, so an old cache entry would show as an 11 in the
    // last check.
    EXPECT_EQ(colour.Converter()->NearestIndex(0x55FFFF), 11);
    negative.Apply(colour);
    EXPECT_EQ(colour.GetPixelIndex(0, 0), 4u);     // index kept
    EXPECT_EQ(colour.GetPixelRgb(0, 0), 0x55FFFFu);  // colour inverted
    EXPECT_EQ(colour.BitmapInfo().Colors[4].Red, 0x55);
    // Lookups after the change see the new palette, not the cached old one.
    colour.SetPixelRgb(1, 0, 0x55FFFF);
    EXPECT_EQ(colour.GetPixelIndex(1, 0), 4u);

    TDibGraphic dest;
    // Leaves its source alone and sets up the empty target itself. Inverting the already inverted
    // picture gives back the first colour.
    negative.ApplyOnDest(rgb, dest);
    EXPECT_EQ(dest.GetPixelRgb(1, 1), 0x10F080u);
    EXPECT_EQ(rgb.GetPixelRgb(1, 1), 0xEF0F7Fu);

    // Apply of the base class ends in ApplyOnDest, so a transform that overrides neither reports
    // which method its class lacks.
    TImageTransform base;
    EXPECT_EQ(ErrorOf<ENorvessaError>([&] { base.Apply(rgb); }),
              "Method \"ApplyOnDest\" not implemented for TImageTransform class");
}

// Oracle: the registrations of the JPEG unit; lookups by upper-case extension.
TEST(Registry, LookupByExtension) {
    // The lookups read the list filled here, so registration has to come first.
    RegisterPictureFormats();
    struct Row {
        const char* Asked;
        const char* Extension;
        const char* Description;
        const char* Class;
    } rows[] = {
        {"JPG", "JPG", "JPEG", "TJpegGraphic"}, {"jpg", "JPG", "JPEG", "TJpegGraphic"},
        {".Jpeg", "JPEG", "JPEG", "TJpegGraphic"}, {"JPEG", "JPEG", "JPEG", "TJpegGraphic"},
    };
    // The lookup ignores upper and lower case and a leading dot, but the format found carries the
    // registered spelling.
    for (const Row& r : rows) {
        const TGraphicFormat* f = FindGraphicFormat(r.Asked);
        ASSERT_NE(f, nullptr) << r.Asked;
        EXPECT_EQ(f->Extension, r.Extension);
        EXPECT_EQ(f->Description, r.Description);
        EXPECT_EQ(f->ClassName, r.Class);
        EXPECT_EQ(f->Create()->ClassName(), r.Class);
    }
    // An extension must match as a whole: JP is no short form of JPG, and a lone dot counts as no
    // extension.
    for (const char* unknown : {"GIF", "", ".", "JP"}) EXPECT_EQ(FindGraphicFormat(unknown), nullptr) << unknown;
    int jpeg = 0;
    for (const TGraphicFormat& f : GraphicFormatList()) jpeg += f.ClassName == "TJpegGraphic";
    // One entry for JPG and one for JPEG. Registering the class twice under the same extension
    // would raise the count.
    EXPECT_EQ(jpeg, 2);
}

TEST(DibGraphic, SingleImageFormats) {
    TJpegGraphic g;
    TMemoryStream stream;
    // The operation exists in the base class, so a format for single images has to refuse it with
    // an error that names the class.
    EXPECT_EQ(ErrorOf<ENorvessaError>([&] { g.AppendToStream(stream); }),
              "The TJpegGraphic format does not support multiple images");
    TDibGraphic base;
    // The base class knows no file format, so it recognises no stream, yet it still counts one
    // image so that the common loading code works for single-image formats.
    EXPECT_FALSE(base.IsValidFormat(stream));
    EXPECT_EQ(base.GetImageCount(stream), 1);
}

// A save the format refuses raises its own error and leaves the file there byte for
// byte; one it takes replaces the file.
TEST(Graphic, SaveToFileReplacesTheFileOnlyWhenTheFormatTakesThePicture) {
    // Make is a function because a written row needs two objects of the same class, one to save
    // and a fresh one to read the file back.
    struct Row {
        std::function<std::unique_ptr<TDibGraphic>()> Make;
        F Format;
        std::string Refusal;  // empty: written
    } rows[] = {
        {[] { return std::make_unique<TTgaGraphic>(); }, F::ifBlackWhite,
         "TARGA image must be true color or 8 bit with palette"},
        {[] { return std::make_unique<TJpegGraphic>(); }, F::ifColor16, std::string(KitMessages[MsgJpegFormat])},
        {[] { return std::make_unique<TTgaGraphic>(); }, F::ifGray256, ""},
        {[] { return std::make_unique<TJpegGraphic>(); }, F::ifTrueColor, ""},
    };
    const test::TempFolder folder;
    for (const Row& r : rows) {
        std::unique_ptr<TDibGraphic> picture = r.Make();
        SCOPED_TRACE(picture->ClassName() + " " + ImageFormatName(r.Format));
        const std::string file = folder / "old.pic";
        const std::string old = "the file that was there";
        // Written anew for each row, since a successful save replaces the text.
        test::WriteText(file, old);
        test::FillVariedPicture(*picture, r.Format, 8, 8);
        if (r.Refusal.empty()) {
            picture->SaveToFile(file);
            EXPECT_NE(test::ReadText(file), old);
            std::unique_ptr<TDibGraphic> back = r.Make();
            // A changed file could still be a half-written one; reading it back shows that a
            // complete picture took the place of the old text.
            back->LoadFromFile(file);
            EXPECT_EQ(back->GetWidth(), 8);
        } else {
            EXPECT_EQ(ErrorOf<ENorvessaError>([&] { picture->SaveToFile(file); }), r.Refusal);
            // Opening the target for writing before the format has accepted the picture would
            // already have cut this file to nothing.
            EXPECT_EQ(test::ReadText(file), old);
        }
    }
}

} // namespace
} // namespace vistrel
