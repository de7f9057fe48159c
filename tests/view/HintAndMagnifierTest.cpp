// The probe hint and the magnifier view cores.
#include <gtest/gtest.h>

#include "dicom/view/DicomHint.h"
#include "dicom/view/MagnifierView.h"
#include "platform/graphics/Fonts.h"

namespace vistrel {
namespace {

// Oracle: the raster layer's own text metrics and text output (checked against Pillow in
// the graphics tests), and the colour 0xE0FFFF read as $00BBGGRR.
TEST(DicomHint, SizesItselfToTheTextAndPaintsIt) {
    const std::string texts[] = {"(120,88) = -1000 H", "(1,1) = 7 H", "NOT SUPORT", ""};
    TDicomHint hint;
    EXPECT_FALSE(hint.Visible());
    int lastWidth = 0;
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        hint.ShowText(text);
        EXPECT_EQ(hint.Text(), text);
        // The 4 is two pixels on each side: one of edge and one of margin, which puts the text at
        // window (2,2).
        EXPECT_EQ(hint.Width(), TextWidth(hint.Font, text) + 4);
        EXPECT_EQ(hint.Height(), TextHeight(hint.Font) + 4);
        // Only the first text, with 18 characters, gets here; the next has 11. It is compared with
        // the starting 0.
        if (text.size() > 12) {
            EXPECT_GT(hint.Width(), lastWidth);
        }
        lastWidth = hint.Width();

        const TPlmBitmap32& w = hint.PaintWindow();
        ASSERT_EQ(w.Width(), hint.Width());
        // The client area: light yellow with the text at (1,1), i.e. window (2,2).
        TPlmBitmap32 expect(hint.Width() - 2, hint.Height() - 2);
        expect.Clear(Color32(255, 255, 224));
        // The reference bitmap needs the hint's own font, or its glyphs would differ from the
        // painted ones.
        expect.Font = hint.Font;
        expect.TextOut(1, 1, text);
        for (int y = 0; y < expect.Height(); ++y)
            for (int x = 0; x < expect.Width(); ++x)
                ASSERT_EQ(w.GetPixel(x + 1, y + 1), expect.GetPixel(x, y)) << x << "," << y;
        // Opposite corners tell the two edge colours apart: light at the top left, dark at the
        // bottom right.
        EXPECT_EQ(w.GetPixel(0, 0), clEdgeLight32);
        EXPECT_EQ(w.GetPixel(w.Width() - 1, w.Height() - 1), clEdgeDark32);
    }
    EXPECT_EQ(RedComponent(hint.Color), 255);
    EXPECT_EQ(GreenComponent(hint.Color), 255);
    EXPECT_EQ(BlueComponent(hint.Color), 224);
}

TEST(DicomHint, HugeTextIsClipped) {
    TDicomHint hint;
    std::string text(64 * 1024, 'W');
    hint.ShowText(text);
    EXPECT_EQ(hint.Width(), TDicomHint::MaxExtent);
    const TPlmBitmap32& w = hint.PaintWindow();
    EXPECT_EQ(w.Width(), TDicomHint::MaxExtent);
    EXPECT_EQ(w.GetPixel(w.Width() - 1, 5), clEdgeDark32);  // the text stops inside the edge
    // 65536 line breaks followed by bytes that are not valid UTF-8; the test passes if neither
    // sizing nor painting throws.
    hint.ShowText(std::string(64 * 1024, '\n') + "\xFF\x81");
    hint.PaintWindow();
}

TEST(MagnifierView, ShowsTheBufferAsThePaneLeftIt) {
    TMagnifierView m;
    EXPECT_FALSE(m.Visible());
    // A one-pixel edge on each side leaves a 10 x 8 buffer inside the 12 x 10 window.
    m.SetSize(12, 10);
    ASSERT_EQ(m.Buffer().Width(), 10);
    ASSERT_EQ(m.Buffer().Height(), 8);
    // Every pixel gets its own colour, with 180 and 210 as the largest components, so a shifted or
    // mirrored copy would show up.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) m.Buffer().SetPixel(x, y, Color32(uint8_t(x * 20), uint8_t(y * 30), 7));
    // The second pass paints again without refilling the buffer, so a repaint must not depend on
    // new content.
    for (int pass = 0; pass < 2; ++pass) {
        m.Invalidate();
        const TPlmBitmap32& w = m.PaintWindow();
        ASSERT_EQ(w.Width(), 12);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x) ASSERT_EQ(w.GetPixel(x + 1, y + 1), m.Buffer().GetPixel(x, y));
        EXPECT_EQ(w.GetPixel(0, 0), clEdgeLight32);
        EXPECT_EQ(w.GetPixel(11, 9), clEdgeDark32);
    }
    // With no room even for the edges, painting must still return without throwing.
    m.SetSize(0, 0);
    m.PaintWindow();
}

} // namespace
} // namespace vistrel
