// "Calibrar medida" over a pane of a grid, answered by the scripted user interface.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "app/core/CommandCalibration.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_Selection.h"
#include "dicom/view/CalibrateForm.h"
#include "dicom/view/DicomMultiViewer.h"
#include "dicom/view/ViewCursors.h"
#include "dicom/view/testing/ScriptedUiServices.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {
namespace {

const std::string CtSmall = "/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm";

class CommandCalibrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadViewCursors();
        saved = FormatSettings();
        FormatSettings().DecimalSeparator = ',';
        FormatSettings().ThousandSeparator = '.';
        Load();
    }
    void TearDown() override { FormatSettings() = saved; }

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
        ui.DialogScripts["TCalibrateForm"] = [this, item, custom](TUiDialog& d) {
            auto& form = static_cast<TCalibrateForm&>(d);
            shownLength = form.Edit2.Text;
            if (item < 0) return int(mrCancel);
            form.RadioGroup1ItemIndex = item;
            form.RadioGroup1Click();
            form.Edit1.Text = custom;
            if (!custom.empty()) form.Edit1.DoExit();
            form.btnOkClick();
            return form.ModalResult;
        };
    }
    int Questions() const { return ui.Count(TUiCallKind::MessageBox); }

    TFormatSettings saved;
    TScriptedUiServices ui;
    TUiServicesScope uiScope{ui};
    TDicomDatasets list;
    TDicomMultiViewer grid;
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
        EXPECT_DOUBLE_EQ(ImageAt(i)->CoordZoom->PixelSpacing, 0.02) << i;
    }
    ASSERT_EQ(ui.CallsOf(TUiCallKind::MessageBox).size(), 1u);
    EXPECT_EQ(ui.CallsOf(TUiCallKind::MessageBox)[0].Text, CalibrateStudyText);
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
        Load();
        ui.Calls.clear();
        AddObject(c.Kind, c.X2, c.Y2);
        pane->Image()->PixelSpacingX = pane->Image()->PixelSpacingY = c.SpacingBefore;
        Answer(c.Item, c.Custom);
        ui.MessageAnswers = c.Answers;
        EXPECT_EQ(CalibrateMeasurement(*pane, grid), c.Outcome) << c.What;
        EXPECT_DOUBLE_EQ(pane->Image()->PixelSpacingY, c.SpacingAfter) << c.What;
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
        const size_t before = ui.Calls.size();
        form.btnOkClick();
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
    TCustomDicomImage empty;
    EXPECT_EQ(CalibrateMeasurement(empty, grid), TCalibrationOutcome::NoImage);
    EXPECT_EQ(ui.Calls.size(), 0u);
}

} // namespace
} // namespace vistrel
