// "Calibrar medida" over a pane of a grid, answered by the scripted user interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/CommandCalibration.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_Selection.h"
#include "dicom/view/CalibrateForm.h"
#include "dicom/view/DicomMultiViewer.h"
#include "dicom/view/ViewCursors.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "platform/runtime/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

// Runs CalibrateMeasurement on the active pane of a grid that holds three copies of one CT file,
// then checks the outcome, the pixel spacing, the measure labels and the messages shown. A test
// adds drawing objects, scripts the answers to the dialog and the message boxes, and only then
// calls the command, since the answers are consumed during the call. The new spacing is the chosen
// length in centimetres divided by the ruler's length in pixels. Images start with spacing 0, so a
// case that needs a calibrated image sets the spacing itself.
const std::string CtSmall = "/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm";

class CommandCalibrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadViewCursors();
        // The format settings outlive the test, so they are kept here and put back in TearDown.
        // The comma is needed both for the expected texts such as "100,00" and for the typed
        // "2,5".
        saved = FormatSettings();
        FormatSettings().DecimalSeparator = ',';
        FormatSettings().ThousandSeparator = '.';
        Load();
    }
    void TearDown() override { FormatSettings() = saved; }

    // Builds a fresh list and points the grid at it, which also discards the drawing objects and
    // spacings of an earlier run. The pane is fetched again at the end, after the grid has its
    // data sets and current image.
    void Load() {
        list.Clear();
        for (int i = 0; i < 3; ++i) list.AddFromFile(CtSmall);
        grid.SetBounds(0, 0, 300, 300);
        grid.SetDicomDatasets(&list);
        grid.SetCurrentImage(0);
        pane = &grid.GetActiveView();
        // Not calibrated yet: the question of an already calibrated image is its own case.
        for (int i = 0; i < 3; ++i) ImageAt(i)->PixelSpacingX = ImageAt(i)->PixelSpacingY = 0;
    }

    TDicomImage* ImageAt(int i) { return ImageOf(list.ListItem(i)->Attributes.get()); }
    // The first point is fixed at (10, 20), so the arguments decide the length: (70, 100) gives
    // sides of 60 and 80 and a length of 100 pixels, while (10, 20) gives length 0. The new object
    // becomes the selected one.
    TDicomDrawObject* AddObject(TDrawObjectKind kind, float x2, float y2) {
        TDicomDrawObjects& objects = *pane->Image()->DrawObjects;
        TDicomDrawObject* object = objects.AddNew(kind);
        object->AddPoint(10, 20);
        object->AddPoint(x2, y2);
        objects.SetSelected(object);
        return object;
    }
    // The dialog picks a radio item and presses "&Ok" (or cancels with -1).
    void Answer(int item, const std::string& custom = "") {
        // The script runs later, inside the command, so item and custom are captured by value. The
        // length shown by the dialog is recorded before anything is changed, and also when the
        // answer is to cancel.
        ui.DialogScripts["TCalibrateForm"] = [this, item, custom](TUiDialog& d) {
            auto& form = static_cast<TCalibrateForm&>(d);
            shownLength = form.Edit2.Text;
            if (item < 0) return int(mrCancel);
            // In these tests item 1 stands for 1 cm, 2 for 2 cm, 3 for 5 cm, 4 for 10 cm and 5 for
            // the typed length. Setting the index is a plain assignment, so the click handler is
            // called by hand.
            form.RadioGroup1ItemIndex = item;
            form.RadioGroup1Click();
            form.Edit1.Text = custom;
            // Stands for the user leaving the field after typing.
            if (!custom.empty()) form.Edit1.DoExit();
            form.btnOkClick();
            return form.ModalResult;
        };
    }
    int Questions() const { return ui.Count(TUiCallKind::MessageBox); }

    TFormatSettings saved;
    TScriptedUiServices ui;
    // Declared after ui, which it refers to, so it is destroyed first. In the same way grid comes
    // after list, whose address it is given.
    TUiServicesScope uiScope{ui};
    TDicomDatasets list;
    TDicomMultiViewer grid;
    // Not owned: it points at a view of the grid and is set again by each Load.
    TCustomDicomImage* pane = nullptr;
    std::string shownLength;
};

// Oracle: 2 cm over a ruler of 100 pixels (60, 80 apart) is 0.02 cm per pixel; Yes
// gives it to every data set of the grid's list.
TEST_F(CommandCalibrationTest, TwoCentimetresOnAHundredPixelsForTheStudy) {
    AddObject(dkRuler, 70, 100);
    Answer(2);
    ui.MessageAnswers = {mrYes};
    EXPECT_EQ(CalibrateMeasurement(*pane, grid), TCalibrationOutcome::Study);
    EXPECT_EQ(shownLength, "100,00");
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(ImageAt(i)->PixelSpacingX, 0.02) << i;
        EXPECT_DOUBLE_EQ(ImageAt(i)->PixelSpacingY, 0.02) << i;
        // The zoom object carries a spacing of its own, which has to follow the image's.
        EXPECT_DOUBLE_EQ(ImageAt(i)->CoordZoom->PixelSpacing, 0.02) << i;
    }
    // Just the question about the whole study: with spacing 0 beforehand, the one about an already
    // calibrated image is not asked.
    ASSERT_EQ(ui.CallsOf(TUiCallKind::MessageBox).size(), 1u);
    EXPECT_EQ(ui.CallsOf(TUiCallKind::MessageBox)[0].Text, CalibrateStudyText);
}

// Oracle: the measure texts worked by hand from each object's points at the new spacing
// (5 cm over the ruler of 100 pixels: 0.05 cm per pixel), and for the region the mean and
// standard deviation of its pixels by region_oracle.py (pydicom) with its pixel count
// times the new pixel area. Texts, arrows, reference lines and the calibration line keep
// their labels; with Yes the other images' measurements follow too.
TEST_F(CommandCalibrationTest, EveryExistingLabelTakesTheNewScale) {
    const test::CommandResult region =
        test::RunPython(test::SourcePath("tests/app/study/region_oracle.py"), {CtSmall, "rect 10 10 29 29"});
    ASSERT_EQ(region.ExitCode, 0) << region.Output;
    double mean = 0, sd = 0, area = 0;
    int count = 0;
    std::istringstream(region.Output) >> mean >> sd >> area >> count;
    // The rectangle includes both corners, so it covers 20 by 20 pixels. At 0.05 cm per pixel that
    // is 400 * 0.0025 = 1,00, the AR value expected below. The area printed by the script is read
    // only to reach the count.
    ASSERT_EQ(count, 400);
    // std::to_chars ignores the locale and writes a point, which is then replaced: 12.5 becomes
    // "12,50".
    auto comma = [](double v) {
        char buffer[64];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 2).ptr;
        std::string text(buffer, end);
        std::replace(text.begin(), text.end(), '.', ',');
        return text;
    };
    struct Case {
        TDrawObjectKind Kind;
        std::vector<std::pair<float, float>> Points;
        std::string Expected;  // "" : keeps "stale"
    };
    // Worked at 0.05 cm per pixel: the ruler's sides of 30 and 40 give 50 pixels, so 2,50; its
    // width is 1,50, its height 2,00 and their ratio 0,75. The polygon has a perimeter of 80
    // pixels, so 4,00, and an area of 400 square pixels, so 1,00.
    const std::vector<Case> cases = {
        {dkRuler, {{10, 20}, {40, 60}}, "2,50CM"},
        {dkRulerVerHiz, {{10, 20}, {40, 60}}, "2,50CM\r\n,W:1,50\r\n,H:2,00,W/H:0,75"},
        {dkPolygon, {{0, 0}, {20, 0}, {20, 20}, {0, 20}}, "L:4,00CM\r\n;AREA:1,00"},
        {dkAngle, {{10, 10}, {10, 50}, {50, 50}}, "a=90,00D"},
        {dkROIRect, {{10, 10}, {29, 29}}, "AV:" + comma(mean) + "\r\nSD:" + comma(sd) + "\r\nAR:1,00"},
        {dkText, {{5, 5}, {30, 12}}, ""},
        {dkArrow, {{5, 5}, {30, 12}}, ""},
        {dkReferenceLine, {{0, 40}, {100, 40}}, ""},
        {dkCalibration, {{0, 0}, {0, 30}}, ""},
    };
    TDicomDrawObjects& objects = *pane->Image()->DrawObjects;
    std::vector<TDicomDrawObject*> made;
    for (const Case& c : cases) {
        TDicomDrawObject* object = objects.AddNew(c.Kind);
        for (auto [x, y] : c.Points) object->AddPoint(x, y);
        // A marker no measurement could produce, so a label that was left alone can be told from
        // one that was rewritten.
        object->Label = "stale";
        made.push_back(object);
    }
    // Added after the others so that it ends up as the selected object, the one whose 100 pixels
    // are set to 5 cm.
    TDicomDrawObject* ruler = AddObject(dkRuler, 70, 100);
    ruler->Label = "stale";
    // Lies on the second image, not on the pane's: 20 pixels at 0.05 give 1,00 once Yes extends
    // the calibration to the study.
    TDicomDrawObject* elsewhere = ImageAt(1)->DrawObjects->AddNew(dkRuler);
    elsewhere->AddPoint(0, 0);
    elsewhere->AddPoint(20, 0);
    elsewhere->Label = "stale";
    Answer(3);
    ui.MessageAnswers = {mrYes};
    ASSERT_EQ(CalibrateMeasurement(*pane, grid), TCalibrationOutcome::Study);
    EXPECT_DOUBLE_EQ(pane->Image()->PixelSpacingX, 0.05);
    EXPECT_EQ(ruler->Label, "5,00CM");
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(made[i]->Label, cases[i].Expected.empty() ? "stale" : cases[i].Expected) << "kind " << int(cases[i].Kind);
    EXPECT_EQ(elsewhere->Label, "1,00CM");
    // the handler was the calibration's: the image's own event is as it was
    EXPECT_FALSE(pane->Image()->OnMeasureText);
}

// Oracle: the command's rules, one row per way it ends.
TEST_F(CommandCalibrationTest, OutcomeTable) {
    struct Case {
        const char* What;
        TDrawObjectKind Kind;
        float X2, Y2;
        double SpacingBefore;
        int Item;  // -1: Cancel
        std::string Custom;
        // Used in the order the questions appear: first the one about an existing calibration, if
        // it is asked, then the one about the study.
        std::deque<TModalResult> Answers;
        TCalibrationOutcome Outcome;
        double SpacingAfter;
        std::string FirstMessage;
    };
    const Case cases[] = {
        {"already calibrated, No stops", dkRuler, 70, 100, 0.05, 2, "", {mrNo}, TCalibrationOutcome::Declined, 0.05,
         CalibratedAlreadyText},
        {"already calibrated, Yes goes on", dkRuler, 70, 100, 0.05, 4, "", {mrYes, mrNo}, TCalibrationOutcome::Image,
         0.1, CalibratedAlreadyText},
        {"no ruler: an angle", dkAngle, 70, 100, 0, 2, "", {}, TCalibrationOutcome::NoRuler, 0, NeedRulerText},
        {"a ruler of length 0", dkRuler, 10, 20, 0, 2, "", {}, TCalibrationOutcome::NoRuler, 0, NeedRulerText},
        {"Cancel: nothing changed, no question", dkRuler, 70, 100, 0, -1, "", {}, TCalibrationOutcome::Cancelled, 0, ""},
        {"1 cm, this image only", dkRuler, 70, 100, 0, 1, "", {mrNo}, TCalibrationOutcome::Image, 0.01,
         CalibrateStudyText},
        {"Customizar 2,5 cm", dkRuler, 70, 100, 0, 5, "2,5", {mrNo}, TCalibrationOutcome::Image, 0.025,
         CalibrateStudyText},
    };
    for (const Case& c : cases) {
        // Each row starts from new images and an empty call log, otherwise an object or message of
        // the previous row could decide this one.
        Load();
        ui.Calls.clear();
        AddObject(c.Kind, c.X2, c.Y2);
        // Only the pane's image is given a spacing, so the other images still start at 0.
        pane->Image()->PixelSpacingX = pane->Image()->PixelSpacingY = c.SpacingBefore;
        Answer(c.Item, c.Custom);
        ui.MessageAnswers = c.Answers;
        EXPECT_EQ(CalibrateMeasurement(*pane, grid), c.Outcome) << c.What;
        EXPECT_DOUBLE_EQ(pane->Image()->PixelSpacingY, c.SpacingAfter) << c.What;
        // No row answers Yes to the study question, so the second image must stay uncalibrated
        // however the command ends.
        EXPECT_DOUBLE_EQ(ImageAt(1)->PixelSpacingY, 0) << c.What;
        const auto boxes = ui.CallsOf(TUiCallKind::MessageBox);
        if (c.FirstMessage.empty()) {
            EXPECT_TRUE(boxes.empty()) << c.What;
        } else {
            ASSERT_FALSE(boxes.empty()) << c.What;
            EXPECT_EQ(boxes[0].Text, c.FirstMessage) << c.What;
        }
    }
}

// "Customizar" without a length keeps the dialog open with its own message (a script
// that then cancels): nothing changes.
TEST_F(CommandCalibrationTest, CustomLengthZeroIsRefusedByTheDialog) {
    AddObject(dkRuler, 70, 100);
    std::string message;
    ui.DialogScripts["TCalibrateForm"] = [&](TUiDialog& d) {
        auto& form = static_cast<TCalibrateForm&>(d);
        form.RadioGroup1ItemIndex = 5;
        form.RadioGroup1Click();
        form.Edit1.Text = "0";
        form.Edit1.DoExit();
        // Remembers where the log stood, so that only a message box raised by pressing the button
        // is picked up.
        const size_t before = ui.Calls.size();
        form.btnOkClick();
        // If the dialog did accept 0, this passes the acceptance on, and the Cancelled check below
        // fails.
        if (form.ModalResult == mrOk) return int(mrOk);
        for (size_t i = before; i < ui.Calls.size(); ++i)
            if (ui.Calls[i].Kind == TUiCallKind::MessageBox) message = ui.Calls[i].Text;
        return int(mrCancel);
    };
    EXPECT_EQ(CalibrateMeasurement(*pane, grid), TCalibrationOutcome::Cancelled);
    EXPECT_EQ(message, "Informe o valor do cumprimento.");
    EXPECT_EQ(pane->Image()->PixelSpacingY, 0);
}

TEST_F(CommandCalibrationTest, PaneWithoutImage) {
    // The grid still has its three images, so NoImage can come only from the pane passed in, and
    // it must come before any dialog or message.
    TCustomDicomImage empty;
    EXPECT_EQ(CalibrateMeasurement(empty, grid), TCalibrationOutcome::NoImage);
    EXPECT_EQ(ui.Calls.size(), 0u);
}

} // namespace
} // namespace vistrel
