// The hint window: its rectangle, its place on a fake desktop, its pixels, and the tool
// tips of widgets shown through it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QWidget>

#include "app/MyHintWindow.h"
#include "app/core/WrapHintText.h"

namespace vistrel {
namespace {

// Takes the hint window through its stages: CalcHintRect wraps and measures a text, ActivateHint
// places the grown rectangle on the desktop, and PaintWindow gives the pixels. The wrapped text
// stays in the window and is read back through WrappedText. Tests that show the window first
// replace DesktopRect with a fixed 800 x 600 area, so expected positions do not depend on the real
// screen. The last test drives the same window through TMyHintService, with tool-tip and leave
// events sent to a widget.
TEST(TMyHintWindow, CalcHintRectMeasuresTheWrappedText) {
    TMyHintWindow hint;
    const TFont font;
    EXPECT_EQ(hint.CalcHintRect(800, "Abrir pasta"),
              (TRect{0, 0, TextWidth(font, "Abrir pasta") + 6, TextHeight(font) + 2}));
    // 1200 characters: three wrapped lines, each wider than the screen, each a line
    const TRect r = hint.CalcHintRect(800, std::string(1200, 'x'));
    // Breaks fall at 500 characters, so 1200 become 500 + 500 + 200. The height is three text
    // lines plus 2, and the width is that of the longest line plus 6, not limited by the 800
    // passed in.
    EXPECT_EQ(r.Bottom, 3 * TextHeight(font) + 2);
    EXPECT_EQ(r.Right, TextWidth(font, std::string(500, 'x')) + 6);
    EXPECT_EQ(hint.WrappedText(), WrapHintText(std::string(1200, 'x'), 500));
    // UTF-8 hints are measured as the raster layer's 8-bit text
    EXPECT_EQ(hint.CalcHintRect(800, "Configura\xc3\xa7\xc3\xa3o").Right,
              TextWidth(font, "Configura\xe7\xe3o") + 6);
    // a long one wraps after 500 characters, never inside one
    std::string cedillas;
    // Each pass adds two bytes, so the text is 1200 bytes but 600 characters. Counting characters
    // gives 500 + 100; counting bytes would give a different split.
    for (int i = 0; i < 600; ++i) cedillas += "\xc3\xa7";
    hint.CalcHintRect(800, cedillas);
    EXPECT_EQ(hint.WrappedText(), std::string(500, '\xe7') + "\n\r" + std::string(100, '\xe7'));
}

struct TPlaceCase {
    const char* Name;
    TRect Rect;       // as CalcHintRect and the caller made it
    TPoint Expected;  // top-left on the 800 x 600 desktop
};

TEST(TMyHintWindow, ActivateHintKeepsItOnTheDesktop) {
    // the window is Rect grown by 22 x 5: 122 x 25 here
    const TPlaceCase cases[] = {
        {"inside", {100, 100, 200, 120}, {100, 100}},
        {"past the right edge", {750, 100, 850, 120}, {800 - 122, 100}},
        {"past the bottom", {100, 590, 200, 610}, {100, 600 - 25}},
        {"past both", {790, 590, 890, 610}, {800 - 122, 600 - 25}},
        {"left of the desktop", {-50, 100, 50, 120}, {0, 100}},
    };
    TMyHintWindow hint;
    hint.DesktopRect = [] { return TRect{0, 0, 800, 600}; };
    for (const TPlaceCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // One window serves all cases, so each call must replace the previous place. For the right
        // edge, 750 + 122 = 872 passes 800, and Left moves back to 678.
        hint.ActivateHint(c.Rect, "Dica");
        EXPECT_TRUE(hint.Visible());
        EXPECT_EQ(hint.Left(), c.Expected.X);
        EXPECT_EQ(hint.Top(), c.Expected.Y);
        EXPECT_EQ(hint.Width(), 122);
        EXPECT_EQ(hint.Height(), 25);
    }
}

TEST(TMyHintWindow, PaintedStripFrameQuestionMarkAndText) {
    TMyHintWindow hint;
    hint.DesktopRect = [] { return TRect{0, 0, 800, 600}; };
    TRect r = hint.CalcHintRect(800, "Zoom");
    hint.ActivateHint(r, "Zoom");
    const TPlmBitmap32& p = hint.PaintWindow();
    const int w = p.Width(), h = p.Height();
    // CalcHintRect starts its rectangle at 0,0, so Right and Bottom are its width and height
    // before ActivateHint grows them.
    ASSERT_EQ(w, r.Right + 22);
    ASSERT_EQ(h, r.Bottom + 5);
    // pixel, colour: the frame black, the strip 255/128/0 from (1,1) to (21, bottom - 1)
    const std::tuple<int, int, TColor32> pixels[] = {
        {0, 0, clBlack32},      {w - 1, 0, clBlack32},      {0, h - 1, clBlack32},
        {w - 1, h - 1, clBlack32}, {w / 2, 0, clBlack32},     {0, h / 2, clBlack32},
        {1, 1, 0xFFFF8000},     {20, 1, 0xFFFF8000},        {1, h - 2, 0xFFFF8000},
        {20, h - 2, 0xFFFF8000}, {21, 1, TMyHintWindow::HintBackColor},
        {w - 2, h - 2, TMyHintWindow::HintBackColor},
    };
    for (const auto& [x, y, colour] : pixels) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_EQ(p.GetPixel(x, y), colour);
    }
    // Glyph shapes vary with the installed font, so pixels are counted against a low bound instead
    // of being compared one by one.
    int question = 0, text = 0;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            if (x < 21 && p.GetPixel(x, y) == TMyHintWindow::HintBackColor) ++question;
            if (x >= 22 && p.GetPixel(x, y) == clBlack32) ++text;
        }
    EXPECT_GT(question, 5);  // the bold "?" in the hint background colour
    EXPECT_GT(text, 20);     // "Zoom" in black
}

TEST(TMyHintWindow, AMegabyteHintStaysWithinTheDesktop) {
    std::string big;
    while (big.size() < (1u << 20)) big += "texto longo ";
    TMyHintWindow hint;
    hint.DesktopRect = [] { return TRect{0, 0, 800, 600}; };
    const TRect r = hint.CalcHintRect(800, big);
    // Makes sure the text really is taller than the desktop; otherwise the height checks below
    // would prove nothing about the limit.
    EXPECT_GT(r.Bottom, 600);
    // The rectangle is moved to 10,10 on purpose: a window 600 high fits a 600 high desktop only
    // with Top at 0.
    hint.ActivateHint({10, 10, r.Right + 10, r.Bottom + 10}, big);
    EXPECT_LE(hint.Width(), 800);
    EXPECT_EQ(hint.Height(), 600);
    EXPECT_EQ(hint.Top(), 0);
    EXPECT_EQ(hint.PaintWindow().Height(), 600);
}

TEST(HintParts, ShortAndLong) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"Abrir|Abre uma pasta", "Abrir", "Abre uma pasta"},
        {"Abrir", "Abrir", "Abrir"},
        {"|Só o longo", "", "Só o longo"},
        {"a|b|c", "a", "b|c"},
        {"", "", ""},
    };
    // Only the first bar separates the parts, so "a|b|c" keeps "b|c" as its long part. Without a
    // bar the whole text serves as both.
    for (const auto& [hint, shortPart, longPart] : cases) {
        EXPECT_EQ(GetShortHint(hint), shortPart);
        EXPECT_EQ(GetLongHint(hint), longPart);
    }
}

TEST(TMyHintService, ToolTipsShowTheShortPartAsPlainText) {
    TMyHintService service;
    service.Window().DesktopRect = [] { return TRect{0, 0, 800, 600}; };
    QWidget widget;
    widget.setGeometry(10, 10, 100, 50);
    widget.setToolTip(QString::fromUtf8("<b>Exportar</b> & salvar|Exporta as imagens"));
    widget.show();
    // The first point is in widget coordinates, the second on the screen. The hint takes its Left
    // from the screen point, 300, and opens somewhere below 200.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), QPoint(300, 200));
    EXPECT_TRUE(QApplication::sendEvent(&widget, &help));
    EXPECT_TRUE(service.Window().Visible());
    EXPECT_EQ(service.Window().WrappedText(), "<b>Exportar</b> & salvar");
    EXPECT_EQ(service.Window().Left(), 300);
    EXPECT_GT(service.Window().Top(), 200);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&widget, &leave);
    EXPECT_FALSE(service.Window().Visible());

    widget.setToolTip("|only long");
    // The leave event has already hidden the window, so this checks that an empty short part does
    // not bring it back with the long part instead.
    QApplication::sendEvent(&widget, &help);
    EXPECT_FALSE(service.Window().Visible());
}

} // namespace
} // namespace vistrel
