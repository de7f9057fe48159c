// The thumbnail strip's widget, offscreen: the range bar's child widget at the strip's right
// edge, bar clicks scrolling the strip, and a caller's unpaired EndUpdate kept inside the
// handler as an error box.
#include <gtest/gtest.h>

#include <QTest>

#include "dicom/view/qt/DCMMultiImageWidget.h"
#include "platform/graphics/testing/ScriptedUiServices.h"

namespace vistrel {
namespace {

class DCMMultiImageWidget : public ::testing::Test {
protected:
    void SetUp() override {
        strip.Strip().SetBarWidth(16);
        for (int i = 0; i < 10; ++i) {
            auto& item = strip.Strip().Bitmaps.Add();
            item.Bitmap.SetSize(8, 8);
            item.Bitmap.Clear(Color32(uint8_t(20 * i), 0, 0));
        }
        strip.Strip().SetUseItems(true);
        strip.resize(216, 100);
        strip.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    }
    TScriptedUiServices ui;
    TUiServicesScope scope{ui};
    TDCMMultiImageWidget strip;
};

TEST_F(DCMMultiImageWidget, RangeBarAtTheRightEdgeScrollsTheStrip) {
    TDCMMultiImage& core = strip.Strip();
    // AutoGrid 216 x 100: 2 cells of 100 x 100 and the bar
    EXPECT_EQ(core.Row(), 2);
    EXPECT_EQ(strip.RangeBarWidget().geometry(), QRect(200, 0, 16, 100));
    EXPECT_EQ(strip.RangeBarWidget().parentWidget(), &strip);
    EXPECT_EQ(core.RangeBar().Range(), 0);  // no list: no items to count
    core.RangeBar().SetRange(5);
    QTest::mouseClick(&strip.RangeBarWidget(), Qt::LeftButton, {}, QPoint(8, 95));  // the lower arrow
    EXPECT_EQ(core.RangeBar().Position(), 1);
    EXPECT_EQ(core.FirstItem(), 2);
    strip.resize(316, 100);
    EXPECT_EQ(strip.RangeBarWidget().geometry(), QRect(300, 0, 16, 100));
    EXPECT_EQ(core.Row(), 3);
}

TEST_F(DCMMultiImageWidget, UnpairedEndUpdateStaysInTheHandler) {
    strip.Strip().OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { strip.Strip().EndUpdate(); };
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(ui.ErrorMessages(), (std::vector<std::string>{"Unpaired EndUpdate call"}));
    EXPECT_EQ(strip.Strip().SelectedCell(), 0);
}

} // namespace
} // namespace vistrel
