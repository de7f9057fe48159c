// The histogram window, offscreen: its layout and font, UpdateControls, the three change
// handlers against a fake pane, the splitter that never moves, a bad edit text and a pane
// that goes away.
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTest>

#include "dicom/view/qt/DicomHistogramBoxWidget.h"
#include "dicom/view/qt/DicomImageHisgram.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "tests/view/HistogramFakePane.h"

namespace vistrel {
namespace {

// A pane whose bitmap shows a bar only after it got a window.
class TRenderingPane : public test::TFakeHistogramPane {
public:
    // The base call comes first; then the bitmap becomes four mid-grey pixels, so a form that
    // redraws its histogram after this call has something to count. The handler test relies on the
    // box staying free of bars until then.
    void SetWindow(int width, int centre) override {
        TFakeHistogramPane::SetWindow(width, centre);
        Bitmap.SetSize(4, 1);
        Bitmap.Clear(Gray32(128));
    }
};

// Looks for one pixel of exactly clBlack32, so it tells bars from an empty box only while nothing
// else there is painted in that colour. The handler test asserts false before it acts for this
// reason.
bool HistogramDrawn(TDicomHistogramBox& box) {
    const TBitmap& b = box.OffscreenBitmap();
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (b.GetPixel(x, y) == clBlack32) return true;
    return false;
}

// A snapshot of the six controls, so one comparison covers them all. The edits are kept as text
// because an edit can hold something like "12a" while its up-down still holds 400.
struct TControls {
    std::string edit1, edit2;
    int bar1, bar2, upDown1, upDown2;
    friend bool operator==(const TControls&, const TControls&) = default;
};

// Found by GoogleTest through the namespace, so a failed comparison prints readable values instead
// of raw bytes.
std::ostream& operator<<(std::ostream& os, const TControls& c) {
    return os << "edits " << c.edit1 << "/" << c.edit2 << " bars " << c.bar1 << "/" << c.bar2 << " up-downs "
              << c.upDown1 << "/" << c.upDown2;
}

// The order must match the fields of TControls: the last four are all ints, so a swapped pair
// would still compile. Within each pair the width row comes first, then the centre row.
TControls ControlsOf(const THisgramForm& f) {
    return {f.SpinEdit1->text().toStdString(), f.SpinEdit2->text().toStdString(), f.ScrollBar1->value(),
            f.ScrollBar2->value(), f.UpDown1->value(), f.UpDown2->value()};
}

TEST(HisgramForm, LayoutAndFont) {
    QWidget mainForm;
    mainForm.setGeometry(100, 80, 900, 700);
    mainForm.show();
    THisgramForm form(&mainForm);
    EXPECT_EQ(form.windowTitle(), QString("Histograma"));
    EXPECT_TRUE(form.isWindow());
    // The type has to be masked out because windowFlags() also carries hints such as the
    // stay-on-top bit checked next.
    EXPECT_EQ(form.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form.size(), QSize(307, 192));
    EXPECT_EQ(form.Label1->text(), QString("L"));
    EXPECT_EQ(form.Label2->text(), QString("W"));
    for (QScrollBar* bar : {form.ScrollBar1, form.ScrollBar2}) {
        EXPECT_EQ(bar->minimum(), -2048);
        EXPECT_EQ(bar->maximum(), 2048);
        EXPECT_EQ(bar->pageStep(), 10);
    }
    for (QSpinBox* upDown : {form.UpDown1, form.UpDown2}) {
        EXPECT_EQ(upDown->minimum(), -2048);
        EXPECT_EQ(upDown->maximum(), 2048);
    }
    EXPECT_EQ(form.Splitter1->handleWidth(), 4);
    // QFontInfo gives the font really used, font() the one asked for. The requested family stays
    // as set while the text falls back to Liberation Sans, so this line depends on the fonts of
    // the machine.
    EXPECT_EQ(QFontInfo(form.font()).family(), QString("Liberation Sans"));
    EXPECT_EQ(form.font().family(), QString("Song font name"));
    EXPECT_EQ(form.font().pointSize(), 9);
    EXPECT_EQ(form.HistogramBox1->Font.Name, "Song font name");
    EXPECT_EQ(form.HistogramBox1->Font.Size(), 9);

    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Border width 5, the 65 px panel, the 4 px splitter, the box filling the rest.
    EXPECT_EQ(form.Panel1->geometry(), QRect(0, 0, 297, 65));
    // The height comes to 113, the same number expected of the offscreen bitmap below; the width
    // is 307 less the two 5 px borders.
    EXPECT_EQ(form.HistogramBox1Widget->size(), QSize(297, 192 - 10 - 65 - 4));
    EXPECT_EQ(form.HistogramBox1->Width(), 297);
    EXPECT_EQ(form.HistogramBox1->OffscreenBitmap().Height(), 113);
    EXPECT_EQ(form.frameGeometry().center(), mainForm.frameGeometry().center());
    // A taller window leaves the panel as it is.
    form.resize(307, 300);
    // Runs the event loop briefly so that the new layout is applied before the sizes are read.
    QTest::qWait(1);
    EXPECT_EQ(form.Panel1->height(), 65);
    EXPECT_EQ(form.HistogramBox1->Height(), 300 - 10 - 65 - 4);
}

TEST(HisgramForm, UpdateControlsReadsThePane) {
    THisgramForm form;
    TRenderingPane pane;
    pane.Width = 350;
    pane.Centre = -120;
    form.SetPane(&pane);
    form.UpdateControls();
    EXPECT_EQ(ControlsOf(form), (TControls{"350", "-120", 350, -120, 350, -120}));
    // Setting controls from code emits their change signals too. An empty list shows that
    // UpdateControls does not send the values it has just read back to the pane.
    EXPECT_TRUE(pane.SetWindowCalls.empty());
    EXPECT_EQ(form.HistogramBox1->AttachedViewer(), &pane);

    // Without an image the controls stay; the box follows the pane all the same.
    TRenderingPane empty;
    empty.HasImage = false;
    form.SetPane(&empty);
    form.UpdateControls();
    // These are still the first pane's numbers, although the box is already attached to the second
    // pane.
    EXPECT_EQ(ControlsOf(form), (TControls{"350", "-120", 350, -120, 350, -120}));
    EXPECT_EQ(form.HistogramBox1->AttachedViewer(), &empty);
}

TEST(HisgramForm, HandlersSetThePaneWindow) {
    // oracle: edits and scroll bars set (width, centre) from their row pair; the up-downs
    // pass their positions from before the move; the other controls follow the pane
    struct Case {
        const char* name;
        std::function<void(THisgramForm&)> user;
        std::pair<int, int> setWindow;
        // The state once all signals have run. For "width up-down, up" the pane is given the old
        // 400 and the controls follow it, then the up-down itself ends on 401, so it alone
        // differs. The large scroll step adds the page step of 10 to 40, giving 50.
        TControls after;
    } cases[] = {
        {"width edit", [](THisgramForm& f) { f.SpinEdit1->setText("350"); }, {350, 40},
         {"350", "40", 350, 40, 350, 40}},
        {"centre edit", [](THisgramForm& f) { f.SpinEdit2->setText("-100"); }, {400, -100},
         {"400", "-100", 400, -100, 400, -100}},
        {"width scroll bar", [](THisgramForm& f) { f.ScrollBar1->setValue(500); }, {500, 40},
         {"500", "40", 500, 40, 500, 40}},
        {"centre scroll bar, large step",
         [](THisgramForm& f) { f.ScrollBar2->triggerAction(QAbstractSlider::SliderPageStepAdd); }, {400, 50},
         {"400", "50", 400, 50, 400, 50}},
        {"width up-down, up", [](THisgramForm& f) { f.UpDown1->stepBy(1); }, {400, 40},
         {"400", "40", 400, 40, 401, 40}},
        {"centre up-down, down", [](THisgramForm& f) { f.UpDown2->stepBy(-1); }, {400, 40},
         {"400", "40", 400, 40, 400, 39}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        THisgramForm form;
        TRenderingPane pane;
        form.SetPane(&pane);
        // Loads the fake pane's starting window, width 400 and centre 40, from which each case
        // makes its change.
        form.UpdateControls();
        ASSERT_FALSE(HistogramDrawn(*form.HistogramBox1));
        c.user(form);
        // Exactly one call: the controls that follow the pane change as well, and a handler
        // answering those changes would add more. It is an assertion because the next line indexes
        // the list.
        ASSERT_EQ(pane.SetWindowCalls.size(), 1u);
        EXPECT_EQ(pane.SetWindowCalls[0], c.setWindow);
        EXPECT_EQ(ControlsOf(form), c.after);
        EXPECT_TRUE(HistogramDrawn(*form.HistogramBox1));
    }
}

TEST(HisgramForm, ClickOnTheUpDownArrow) {
    THisgramForm form;
    TRenderingPane pane;
    form.SetPane(&pane);
    form.UpdateControls();
    form.show();
    // The click below is placed by the up-down's real width, so the window must be laid out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The upper half of the arrows steps up.
    QTest::mouseClick(form.UpDown1, Qt::LeftButton, {}, QPoint(form.UpDown1->width() / 2, 4));
    ASSERT_EQ(pane.SetWindowCalls.size(), 1u);
    // A real click takes the same path as stepBy(1): the pane gets the position from before the
    // move, while the control already shows 401.
    EXPECT_EQ(pane.SetWindowCalls[0], std::make_pair(400, 40));
    EXPECT_EQ(form.UpDown1->value(), 401);
}

TEST(HisgramForm, BadEditTextShowsTheErrorBox) {
    TScriptedUiServices ui;
    // Puts the scripted services in place for this test, so the error text is collected in ui and
    // can be compared.
    TUiServicesScope scope(ui);
    THisgramForm form;
    TRenderingPane pane;
    form.SetPane(&pane);
    form.UpdateControls();
    form.SpinEdit1->setText("12a");
    EXPECT_TRUE(pane.SetWindowCalls.empty());
    EXPECT_EQ(pane.Width, 400);
    ASSERT_EQ(ui.ErrorMessages().size(), 1u);
    EXPECT_EQ(ui.ErrorMessages()[0], "'12a' is not a valid integer value");
    // Only the edit keeps the bad text; the other five controls stay at the pane's 400 and 40.
    EXPECT_EQ(ControlsOf(form), (TControls{"12a", "40", 400, 40, 400, 40}));
}

TEST(HisgramForm, SplitterRefusesToMove) {
    THisgramForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    int size = 80;
    EXPECT_FALSE(form.Splitter1CanResize(size));
    // Handle 0 of a QSplitter is always hidden; handle 1 lies between the panel and the box.
    QSplitterHandle* handle = form.Splitter1->handle(1);
    ASSERT_NE(handle, nullptr);
    QPoint p(handle->width() / 2, 2);
    QTest::mousePress(handle, Qt::LeftButton, {}, p);
    // A drag of 30 px down, which would make the panel 95 px high if the splitter gave way.
    QTest::mouseMove(handle, p + QPoint(0, 30));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, p + QPoint(0, 30));
    EXPECT_EQ(form.Panel1->height(), 65);
    EXPECT_EQ(form.Splitter1->sizes().at(0), 65);
}

TEST(HisgramForm, PaneFreedOrMissing) {
    THisgramForm form;
    auto pane = std::make_unique<TRenderingPane>();
    form.SetPane(pane.get());
    form.UpdateControls();
    // The form is not told by the test; it has to notice the pane's end by itself and clear the
    // box's viewer too.
    pane.reset();
    EXPECT_EQ(form.Pane(), nullptr);
    EXPECT_EQ(form.HistogramBox1->AttachedViewer(), nullptr);
    // Every handler does nothing without a pane.
    form.SpinEdit1->setText("10");
    form.ScrollBar1->setValue(20);
    form.UpDown1->stepBy(1);
    form.UpdateControls();
    // Each control keeps what the user did to it, 400 + 1 = 401 for the up-down, and nothing is
    // carried to its neighbours, since that happens by way of the pane.
    EXPECT_EQ(ControlsOf(form), (TControls{"10", "40", 20, 40, 401, 40}));
    EXPECT_FALSE(HistogramDrawn(*form.HistogramBox1));
}

} // namespace
} // namespace vistrel
