// The pane's hot boxes: selected, key image (with the study table's print selection) and lock.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ViewTestUtil.h"
#include "dicom/study/PlmDMTable.h"
#include "dicom/dataset/DicomImageData.h"
#include "dicom/view/CustomDicomImage.h"
#include "dicom/view/ViewCursors.h"
#include "platform/graphics/testing/ScriptedUiServices.h"

namespace vistrel {
namespace {

// Each test shows a file through Show, sends press and release pairs through Click, then reads
// flags on the data set, the frame, the print table or the pane. In the 200 x 150 pane the key box
// starts at x = 169 and the lock box at x = 169, y = 119, so x = 190 lies well inside both.
// OnViewFlagChange is counted in flagChanges, which tells a key image toggle from clicks that must
// stay silent.
const std::string Files = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";

class PaneHotBoxTest : public ::testing::Test {
protected:
    void SetUp() override { LoadViewCursors(); }
    void Show(const std::string& file) {
        // The pane is replaced before the table, so a pane from an earlier Show would be gone
        // while its table still exists.
        pane = std::make_unique<TDicomView>();
        table = std::make_unique<TPlmDMTable>();
        table->AddFromFile(file);
        pane->SetBounds(0, 0, 200, 150);
        pane->SetDicomDatasets(table.get());
        pane->SetDatasetIndex(0);
        pane->SetCanMultiSelect(true);
        pane->OnViewFlagChange = [this](TObject* s) {
            EXPECT_EQ(s, pane->GetAttributes());
            ++flagChanges;
        };
    }
    void Click(int x, int y, TShiftState shift = 0) {
        pane->MouseDown(mbLeft, shift, x, y);
        pane->MouseUp(mbLeft, shift, x, y);
    }
    TScriptedUiServices ui;
    TUiServicesScope uiScope{ui};
    // Declared before the pane and so destroyed after it: the pane is attached to this table until
    // its end.
    std::unique_ptr<TPlmDMTable> table;
    std::unique_ptr<TDicomView> pane;
    int flagChanges = 0;
};

// Oracle: the box rules (selected x, y <= 31; key x > W - 32, y < 32; lock x > W - 32, y > H - 32).
TEST_F(PaneHotBoxTest, KeyImageClickTogglesThePrintSelection) {
    Show(Files + "CT_small.dcm");
    TDicomAttributes& a = *pane->GetAttributes();
    Click(190, 5);
    EXPECT_TRUE(a.HasSelectedImage());
    EXPECT_EQ(table->PrintSelectionCount(), 1);
    EXPECT_EQ(flagChanges, 1);
    Click(190, 5);
    EXPECT_FALSE(a.HasSelectedImage());
    EXPECT_EQ(table->PrintSelectionCount(), 0);
    EXPECT_EQ(flagChanges, 2);
    // the selected box, without and with Ctrl (the grid's)
    Click(31, 31);
    EXPECT_TRUE(a.GetImageIsSelected0());
    Click(10, 10, ssCtrl);
    EXPECT_TRUE(a.GetImageIsSelected0());
    Click(10, 10);
    EXPECT_FALSE(a.GetImageIsSelected0());
    // outside every box
    Click(100, 70);
    // One pixel left of the key box, as 168 is not greater than 200 - 32. The count staying at 2
    // also shows that the selected-box clicks above raised no event.
    Click(168, 5);
    EXPECT_FALSE(a.HasSelectedImage());
    EXPECT_EQ(flagChanges, 2);
}

TEST_F(PaneHotBoxTest, MultiFrameTogglesTheFramesFlag) {
    test::TTempDir dir;
    const std::string file = dir.File("cine.dcm");
    ASSERT_EQ(test::Run(test::Python() + " " + VISTREL_SOURCE_DIR + "/tests/view/make_cine_file.py " + file), 0);
    Show(file);
    pane->SetFrameIndex(2);
    Click(190, 5);
    EXPECT_TRUE(pane->Image()->GetFrame(2)->Selected);
    EXPECT_FALSE(pane->Image()->GetFrame(1)->Selected);
    EXPECT_EQ(flagChanges, 1);
    // On a multi-frame image the selected box works on the shown frame too: it clears what the key
    // box set, and the data set's own flag stays off.
    Click(5, 5);
    EXPECT_FALSE(pane->Image()->GetFrame(2)->Selected);
    EXPECT_FALSE(pane->GetAttributes()->GetImageIsSelected0());
}

TEST_F(PaneHotBoxTest, LockBoxAsksOnCanLock) {
    Show(Files + "CT_small.dcm");
    bool allow = false;
    int locks = 0;
    pane->OnCanLock = [&](TObject*, bool& can) { can = allow; };
    pane->OnDicomImageLock = [&](TObject*, bool) { ++locks; };
    Click(190, 140);
    EXPECT_FALSE(pane->Locked());
    allow = true;
    Click(190, 140);
    EXPECT_TRUE(pane->Locked());
    EXPECT_TRUE(pane->GetAttributes()->ImageIsSelected3);
    Click(190, 140);
    EXPECT_FALSE(pane->Locked());
    // One lock and one unlock; the refused click raised nothing.
    EXPECT_EQ(locks, 2);
    // without multi-select no box reacts
    pane->SetCanMultiSelect(false);
    Click(190, 140);
    Click(190, 5);
    EXPECT_FALSE(pane->Locked());
    EXPECT_EQ(flagChanges, 0);
}

} // namespace
} // namespace vistrel
