// The screen-layout window on the offscreen platform: its controls, its presets and the
// two "Aplicar" over a real study window fed with the grid tests' series
// (tests/view/make_grid_files.py: series A of 6 slices, B of 4, C of one 3-frame image).
#include <gtest/gtest.h>

#include <memory>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "app/ClientViewerForm.h"
#include "app/ImageList.h"
#include "app/ScreenLayout.h"
#include "app/core/ScreenLayoutPresets.h"
#include "dicom/view/DicomMultiLayoutViewer.h"
#include "dicom/view/qt/QtText.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "tests/app/DialogsTestSupport.h"

using namespace vistrel;
using namespace vistrel::testing;

namespace {

std::string Utf8(const QString& s) { return QStringToUtf8(s); }

const std::string SeriesA = "1.2.826.0.1.3680043.8.498.10";
const std::string SeriesB = "1.2.826.0.1.3680043.8.498.20";
const std::string SeriesC = "1.2.826.0.1.3680043.8.498.30";

// The main window as the two windows see it: an image list, and the study window that
// the test makes active (or none).
class TFakeMainWindow : public TAppServices {
public:
    TImageListForm List{*this};
    TClientViewerForm* Active = nullptr;
    int LayoutNameCleared = 0;

    void UncheckImageList() override {}
    int StudyWindowCount() override { return Active ? 1 : 0; }
    TStudyWindowServices* StudyWindow(int index) override { return index == 0 ? Active : nullptr; }
    void RefreshSeriesSync() override {}
    void FreeStudyTable(TDicomDatasets& table) override {
        if (Active) Active->FreeStudyTable(table);
    }
    void ClearLayoutName() override { ++LayoutNameCleared; }
    void AddStudyTab(TClientViewerForm& window, TDicomDatasets& table) override {
        vistrel::AddStudyTab(*this, window, table);
    }
    TImageListForm* ImageList() override { return &List; }
    TClientViewerForm* ActiveStudyWindow() override { return Active; }
};

class ScreenLayoutForm : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<test::TempFolder>();
        const auto r = test::RunPython(test::SourcePath("tests/view/make_grid_files.py"), {folder_->Path()}, "");
        ASSERT_EQ(r.ExitCode, 0) << r.Output;
    }
    static void TearDownTestSuite() { folder_.reset(); }

    // A study window, active, holding the three series in one study table.
    void OpenStudy() {
        window = std::make_unique<TClientViewerForm>(main);
        window->resize(800, 600);
        main.Active = window.get();
        TPlmDMTable* table = window->NewStudyTable();
        std::vector<std::string> names;
        for (int i = 0; i < 6; ++i) names.push_back("a" + std::to_string(i) + ".dcm");
        for (int i = 0; i < 4; ++i) names.push_back("b" + std::to_string(i) + ".dcm");
        names.push_back("multi.dcm");
        for (const std::string& name : names) ASSERT_NE(table->AddFromFile((*folder_) / name), nullptr) << name;
    }
    TDicomMultiLayoutViewer& Layout() { return *window->DicomMultiViewer1; }
    // The series each leaf grid shows, in leaf order ("" for an empty grid).
    std::vector<std::string> LeafSeries() {
        std::vector<std::string> out;
        for (int i = 0; i < Layout().GetViewerCount(); ++i) {
            TDicomMultiViewer* grid = Layout().GetViewer(i);
            out.push_back(grid && grid->DicomDatasets() ? grid->SeriesUID() : "");
        }
        return out;
    }

    TViewerSettings settings;
    TScriptedUiServices ui;
    TUiServicesScope scope{ui};
    TFakeMainWindow main;
    std::unique_ptr<TClientViewerForm> window;
    TScreenLayoutForm form{main};

private:
    static inline std::unique_ptr<test::TempFolder> folder_;
};

TEST_F(ScreenLayoutForm, WindowTextsAndControls) {
    EXPECT_EQ(Utf8(form.windowTitle()), "Layout da tela");
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(form.isModal());
    EXPECT_EQ(Utf8(form.GroupBox1->title()), " Series ");
    EXPECT_EQ(Utf8(form.GroupBox2->title()), " Imagens ");
    EXPECT_EQ(Utf8(form.GroupBox3->title()), " Customizar ");
    EXPECT_EQ(Utf8(form.GroupBox4->title()), " Customizar ");
    EXPECT_EQ(form.GroupBox3->parentWidget(), form.GroupBox1);
    EXPECT_EQ(form.GroupBox4->parentWidget(), form.GroupBox2);
    for (QLabel* label : {form.Label1, form.Label3}) EXPECT_EQ(Utf8(label->text()), "Linhas");
    for (QLabel* label : {form.Label2, form.Label4}) EXPECT_EQ(Utf8(label->text()), "Colunas");
    for (QPushButton* button : {form.Button1, form.Button2}) EXPECT_EQ(Utf8(button->text()), "Aplicar");
    EXPECT_EQ(Utf8(form.BitBtn1->text()), "&Ok");
    EXPECT_TRUE(form.BitBtn1->isDefault());
    for (int tag = 0; tag < 9; ++tag) {
        EXPECT_EQ(form.SeriesButtons[size_t(tag)]->objectName(), QString("SpeedButton%1").arg(tag + 1));
        EXPECT_EQ(form.ImageButtons[size_t(tag)]->objectName(), QString("SpeedButton%1").arg(tag + 10));
        EXPECT_EQ(form.SeriesButtons[size_t(tag)]->property("Tag").toInt(), tag);
        EXPECT_EQ(form.ImageButtons[size_t(tag)]->property("Tag").toInt(), tag);
        EXPECT_EQ(form.SeriesButtons[size_t(tag)]->parentWidget(), form.GroupBox1);
        EXPECT_EQ(form.ImageButtons[size_t(tag)]->parentWidget(), form.GroupBox2);
    }
    // 3 x 3: Tag 0-2 on the first row, left to right
    EXPECT_LT(form.SeriesButtons[0]->x(), form.SeriesButtons[1]->x());
    EXPECT_EQ(form.SeriesButtons[0]->y(), form.SeriesButtons[2]->y());
    EXPECT_LT(form.SeriesButtons[2]->y(), form.SeriesButtons[3]->y());
    EXPECT_EQ(form.SeriesButtons[0]->x(), form.SeriesButtons[3]->x());

    form.show();
    EXPECT_TRUE(form.isVisible());
    form.BitBtn1->click();  // hidden, not freed
    EXPECT_FALSE(form.isVisible());
    form.show();
    EXPECT_TRUE(form.isVisible());
}

// Oracle: the presets table, the same for both groups.
TEST_F(ScreenLayoutForm, PresetsFillTheirGroupsFields) {
    struct Case {
        int tag, rows, columns;
    };
    const Case cases[] = {{0, 1, 1}, {1, 1, 2}, {2, 2, 1}, {3, 2, 2}, {4, 2, 4},
                          {5, 4, 2}, {6, 4, 4}, {7, 4, 6}, {8, 4, 8}};
    for (const Case& c : cases) {
        form.SeriesButtons[size_t(c.tag)]->click();
        EXPECT_EQ(form.SpinEdit1->value(), c.rows) << c.tag;
        EXPECT_EQ(form.SpinEdit2->value(), c.columns) << c.tag;
        form.ImageButtons[size_t(c.tag)]->click();
        EXPECT_EQ(form.SpinEdit3->value(), c.rows) << c.tag;
        EXPECT_EQ(form.SpinEdit4->value(), c.columns) << c.tag;
        EXPECT_EQ(ScreenLayoutPreset(c.tag).Rows, c.rows);
        EXPECT_EQ(ScreenLayoutPreset(c.tag).Columns, c.columns);
    }
    // each series preset applied (the layout name goes each time); no window, no error
    EXPECT_EQ(main.LayoutNameCleared, 9);
    EXPECT_TRUE(ui.Calls.empty());
}

// Typed sizes are held to 1..8: 1000 x 1000 would make a million grids or panes.
TEST_F(ScreenLayoutForm, FieldsAreBounded) {
    form.show();
    for (QSpinBox* edit : {form.SpinEdit1, form.SpinEdit2, form.SpinEdit3, form.SpinEdit4}) {
        EXPECT_EQ(edit->minimum(), 1);
        EXPECT_EQ(edit->maximum(), 8);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, "1000");
        EXPECT_LE(edit->value(), 8);
        edit->setValue(0);
        EXPECT_EQ(edit->value(), 1);
    }
}

// Oracle: the series UIDs make_grid_files.py wrote, in the order they were loaded.
TEST_F(ScreenLayoutForm, SeriesPresetSplitsTheLayoutAndRedistributesTheSeries) {
    OpenStudy();
    // the first study gave one row of two grids: A and B
    ASSERT_EQ(Layout().GetViewerCount(), 2);
    EXPECT_EQ(LeafSeries(), (std::vector<std::string>{SeriesA, SeriesB}));

    form.SeriesButtons[3]->click();  // 2 x 2
    ASSERT_EQ(Layout().GetViewerCount(), 4);
    EXPECT_EQ(LeafSeries(), (std::vector<std::string>{SeriesA, SeriesB, SeriesC, ""}));
    EXPECT_TRUE(Layout().IsVerticalSplit());

    form.SeriesButtons[1]->click();  // 1 x 2: two grids side by side
    ASSERT_EQ(Layout().GetViewerCount(), 2);
    EXPECT_TRUE(Layout().IsVerticalSplit());
    EXPECT_FALSE(Layout().First()->IsSplit());
    EXPECT_FALSE(Layout().Second()->IsSplit());
    EXPECT_EQ(LeafSeries(), (std::vector<std::string>{SeriesA, SeriesB}));

    form.SeriesButtons[2]->click();  // 2 x 1: one above the other
    ASSERT_EQ(Layout().GetViewerCount(), 2);
    EXPECT_TRUE(Layout().IsSplit());
    EXPECT_FALSE(Layout().IsVerticalSplit());
    EXPECT_EQ(LeafSeries(), (std::vector<std::string>{SeriesA, SeriesB}));

    form.SpinEdit1->setValue(1);
    form.SpinEdit2->setValue(3);
    form.Button1->click();
    EXPECT_EQ(LeafSeries(), (std::vector<std::string>{SeriesA, SeriesB, SeriesC}));
    EXPECT_EQ(main.LayoutNameCleared, 4);
    EXPECT_TRUE(ui.Calls.empty());
}

TEST_F(ScreenLayoutForm, ImagesApplySetsTheActiveGrid) {
    OpenStudy();
    TDicomMultiViewer* grid = Layout().GetActiveViewer();
    ASSERT_NE(grid, nullptr);
    struct Case {
        int tag, rows, columns;
    };
    const Case cases[] = {{3, 2, 2}, {8, 4, 8}, {0, 1, 1}};
    for (const Case& c : cases) {
        form.ImageButtons[size_t(c.tag)]->click();
        EXPECT_EQ(grid->Rows(), c.rows) << c.tag;
        EXPECT_EQ(grid->Columns(), c.columns) << c.tag;
    }
    form.SpinEdit3->setValue(3);
    form.SpinEdit4->setValue(2);
    form.Button2->click();
    EXPECT_EQ(grid->Rows(), 3);
    EXPECT_EQ(grid->Columns(), 2);
    // the other grid keeps its size, the layout its leaves
    EXPECT_EQ(Layout().GetViewer(1)->Rows(), 1);
    EXPECT_EQ(Layout().GetViewerCount(), 2);
    EXPECT_EQ(main.LayoutNameCleared, 0);
    EXPECT_TRUE(ui.Calls.empty());
}

TEST_F(ScreenLayoutForm, WithoutAStudyWindowNothingHappens) {
    form.SpinEdit3->setValue(2);
    form.SpinEdit4->setValue(2);
    form.Button2->click();
    form.ImageButtons[6]->click();
    form.Button1->click();
    EXPECT_TRUE(ui.Calls.empty());
    EXPECT_EQ(form.SpinEdit3->value(), 4);
}

} // namespace
