// The pane's double-click on a calibration line.
#include <gtest/gtest.h>

#include <charconv>
#include <memory>
#include <string>

#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DicomInputQuery.h"
#include "dicom/view/CalibrateForm.h"
#include "dicom/view/CustomDicomImage.h"
#include "dicom/view/ViewCursors.h"
#include "dicom/view/testing/ScriptedUiServices.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {
namespace {

class PaneCalibrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadViewCursors();
        saved = FormatSettings();
        FormatSettings().DecimalSeparator = ',';
        FormatSettings().ThousandSeparator = '.';
        pane = std::make_unique<TDicomView>();
        list = std::make_unique<TDicomDatasets>();
        list->AddFromFile("/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm");
        pane->SetBounds(0, 0, 200, 200);
        pane->SetDicomDatasets(list.get());
        pane->SetDatasetIndex(0);
        TDicomDrawObjects& objects = *pane->Image()->DrawObjects;
        line = objects.AddNew(dkCalibration);
        line->AddPoint(10, 20);
        line->AddPoint(70, 100);  // 100 pixels
        objects.SetSelected(line);
        pane->OnAfterObjectSize = [this](TObject*, TDicomDrawObject*) { ++sized; };
    }
    void TearDown() override { FormatSettings() = saved; }
    TFormatSettings saved;
    TScriptedUiServices ui;
    TUiServicesScope uiScope{ui};
    std::unique_ptr<TDicomDatasets> list;
    std::unique_ptr<TDicomView> pane;
    TDicomDrawObject* line = nullptr;
    int sized = 0;
};

// Oracle: the Part's case, 2 cm over 100 pixels is 0.02 cm (0.2 mm) per pixel.
TEST_F(PaneCalibrationTest, TwoCentimetresOverAHundredPixels) {
    std::string shown;
    ui.DialogScripts["TCalibrateForm"] = [&](TUiDialog& d) {
        auto& form = static_cast<TCalibrateForm&>(d);
        shown = form.Edit2.Text;
        form.RadioGroup1ItemIndex = 2;
        form.btnOkClick();
        return form.ModalResult;
    };
    pane->DblClick();
    EXPECT_EQ(shown, "100,00");
    EXPECT_DOUBLE_EQ(pane->Image()->PixelSpacingX, 0.02);
    EXPECT_DOUBLE_EQ(pane->Image()->PixelSpacingY, 0.02);
    // written with '.' whatever the settings
    const std::string text = pane->GetAttributes()->GetString(0x0028, 0x0030);
    const size_t bar = text.find('\\');
    ASSERT_NE(bar, std::string::npos) << text;
    double a = 0, b = 0;
    std::from_chars(text.data(), text.data() + bar, a);
    std::from_chars(text.data() + bar + 1, text.data() + text.size(), b);
    EXPECT_DOUBLE_EQ(a, 0.2) << text;
    EXPECT_DOUBLE_EQ(b, 0.2) << text;
    EXPECT_EQ(sized, 1);
}

TEST_F(PaneCalibrationTest, CancelChangesNothing) {
    const double before = pane->Image()->PixelSpacingX;
    const std::string spacing = pane->GetAttributes()->GetString(0x0028, 0x0030);
    pane->DblClick();  // the scripted double answers Cancel
    EXPECT_EQ(pane->Image()->PixelSpacingX, before);
    EXPECT_EQ(pane->GetAttributes()->GetString(0x0028, 0x0030), spacing);
    EXPECT_EQ(sized, 0);
}

// Arrows and texts take their text from the input box; 64 KB answers are kept whole.
TEST_F(PaneCalibrationTest, ArrowAndTextThroughTheInputBox) {
    const TDicomInputBoxHandler previous = DicomInputBoxHandler();
    for (TDrawObjectKind kind : {dkArrow, dkText}) {
        TDicomDrawObject* o = pane->Image()->DrawObjects->AddNew(kind);
        o->AddPoint(5, 5);
        o->AddPoint(50, 50);
        o->UserText = "old";
        pane->Image()->DrawObjects->SetSelected(o);
        const std::string answer(65536, 'x');
        DicomInputBoxHandler() = [&](const std::string& c, const std::string& p, const std::string& d) {
            EXPECT_EQ(c, "Input");
            EXPECT_EQ(p, "Text");
            EXPECT_EQ(d, "old");
            return answer;
        };
        int clicks = 0;
        pane->OnDblClick = [&](TObject*) { ++clicks; };
        pane->DblClick();
        EXPECT_EQ(o->UserText, answer);
        EXPECT_EQ(clicks, 1);
        pane->PaintWindow();
    }
    DicomInputBoxHandler() = previous;
}

} // namespace
} // namespace vistrel
