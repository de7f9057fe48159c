// The study window over a fake main window with a real image list (offscreen): routing of
// series to grids, tabs and layout by Modality, synchronisation across windows, labels,
// the 3D cursor, reference-line modes, the series popup, the histogram and closing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTabWidget>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/ClientViewerForm.h"
#include "app/ImageList.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_DrawObject.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_Selection.h"
#include "dicom/dataset/DCM_ViewState.h"
#include "dicom/dataset/DicomAttribute.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/view/DicomMultiLayoutViewer.h"
#include "dicom/view/qt/DicomImageHisgram.h"
#include "dicom/view/qt/DicomMultiLayoutViewerWidget.h"
#include "dicom/view/qt/QtText.h"
#include "platform/runtime/Exceptions.h"
#include "tests/app/study/StudyFiles.h"
#include "tests/app/study/StudyWindowFake.h"
#include "tests/view/PanePixelOracle.h"

namespace vistrel {
namespace {

const std::string AxialUid = "1.2.826.0.1.3680043.10.2.1";
const std::string CoronalUid = "1.2.826.0.1.3680043.10.2.2";
const std::string ParallelUid = "1.2.826.0.1.3680043.10.2.3";
const std::string MrUid = "1.2.826.0.1.3680043.10.2.4";

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string Title(const QWidget& widget) { return QStringToUtf8(widget.windowTitle()); }

// A pane that shows where its 3D cursor was put.
class TProbePane : public TDicomView {
public:
    TPoint CursorPos() const { return F3DCursorPos; }
};

class StudyWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(test::StudyFolder().empty()); }

    TDicomMultiViewer& Grid(TClientViewerForm& window, int index) {
        TDicomMultiViewer* grid = window.DicomMultiViewer1->GetViewer(index);
        if (!grid) throw Exception("no grid " + std::to_string(index));
        return *grid;
    }
    // A window with one study of the named files.
    TClientViewerForm& WindowWith(const std::vector<std::string>& files) {
        TClientViewerForm& window = main.NewWindow();
        test::AddStudyFiles(*window.NewStudyTable(), files);
        return window;
    }
    // The same with probe panes.
    TClientViewerForm& ProbeWindowWith(const std::vector<std::string>& files) {
        TClientViewerForm& window = main.NewWindow();
        window.DicomMultiViewer1->OnCreateDicomViewItem = [](TObject*, int, int, std::unique_ptr<TCustomDicomImage>& item) {
            item = std::make_unique<TProbePane>();
        };
        test::AddStudyFiles(*window.NewStudyTable(), files);
        return window;
    }

    test::TViewerSettingsScope settings;
    test::TFakeMainWindow main;
};

// Oracle: the routing rules (first grid without data sets or showing that series of the
// table), the fixture's Patient's Names.
TEST_F(StudyWindowTest, SeriesGoToTheFirstFreeGridAndLaterDataSetsOnlyUpdateIt) {
    TClientViewerForm& window = main.NewWindow();
    EXPECT_EQ(Title(window), "1");
    TPlmDMTable* table = window.NewStudyTable();
    test::AddStudyFiles(*table, {"ax_1", "ax_2", "cor_1", "par_1", "cor_2", "ax_3"});
    EXPECT_EQ(Title(window), "ALPHA^ONE");
    EXPECT_EQ(main.List.TabCount(), 1);
    ASSERT_EQ(window.FStudies.size(), 1u);
    EXPECT_EQ(window.FStudies[0], main.List.Tab(0));
    EXPECT_EQ(window.DicomMultiViewer1->GetViewerCount(), 2);
    EXPECT_EQ(Grid(window, 0).SeriesUID(), AxialUid);
    EXPECT_EQ(Grid(window, 0).DicomDatasets(), table);
    EXPECT_EQ(Grid(window, 0).GetCurrentImage(), 0);
    EXPECT_EQ(Grid(window, 1).SeriesUID(), CoronalUid);
    EXPECT_EQ(Grid(window, 1).GetCurrentImage(), 2);
    EXPECT_EQ(window.SeriesCount(), 5) << "the table's heads change wherever the series changes";
    EXPECT_EQ(main.LastModality, "CT");
    EXPECT_EQ(main.CountOf("AddStudyTab"), 1);

    // A data set put before the others (a sorted insert) makes no second tab.
    auto early = std::make_unique<TDicomDataset>();
    early->LoadFromFile(test::StudyFile("ax_4"));
    table->Insert(0, std::move(early));
    EXPECT_EQ(main.List.TabCount(), 1);
    EXPECT_EQ(main.CountOf("AddStudyTab"), 1);
    EXPECT_EQ(window.ActiveDatasets(), table);

    // Font defaults on every data set; millimetres for XA only.
    EXPECT_DOUBLE_EQ(ImageOf(table->GetItem(1)->Attributes.get())->FontPercent, 2.0);
    EXPECT_EQ(ImageOf(table->GetItem(1)->Attributes.get())->FontBasis, 3);
    EXPECT_FALSE(ImageOf(table->GetItem(1)->Attributes.get())->MeasureUnitMM);
    auto xa = std::make_unique<TDicomDataset>();
    xa->LoadFromFile(test::StudyFile("par_2"));
    xa->Attributes->SetString(0x0008, 0x0060, "XA");
    TDicomDataset* added = xa.get();
    table->Add(std::move(xa));
    EXPECT_TRUE(ImageOf(added->Attributes.get())->MeasureUnitMM);
}

// Oracle: the layout rule (1 x 2 for a new Modality, kept for the same one).
TEST_F(StudyWindowTest, SecondStudyKeepsTheLayoutForTheSameModalityAndResetsItForAnother) {
    TClientViewerForm& window = WindowWith({"ax_1", "cor_1", "par_1"});
    TDicomMultiViewer* first = &Grid(window, 0);
    TPlmDMTable* same = window.NewStudyTable();
    test::AddStudyFiles(*same, {"ct2_1", "ct2_2"});
    EXPECT_EQ(main.List.TabCount(), 2);
    EXPECT_EQ(Title(window), "CHARLIE&SONS^THREE") << "the caption is plain text";
    EXPECT_EQ(&Grid(window, 0), first) << "same Modality: the layout stays";
    EXPECT_EQ(Grid(window, 0).SeriesUID(), AxialUid);
    EXPECT_EQ(Grid(window, 1).SeriesUID(), CoronalUid);

    TPlmDMTable* mr = window.NewStudyTable();
    test::AddStudyFiles(*mr, {"mr_1", "mr_2"});
    EXPECT_EQ(main.List.TabCount(), 3);
    EXPECT_EQ(window.FStudies.size(), 3u);
    EXPECT_EQ(main.LastModality, "MR");
    EXPECT_EQ(window.DicomMultiViewer1->GetViewerCount(), 2);
    EXPECT_EQ(Grid(window, 0).DicomDatasets(), mr);
    EXPECT_EQ(Grid(window, 0).SeriesUID(), MrUid);
    EXPECT_EQ(Grid(window, 1).DicomDatasets(), nullptr) << "another Modality empties the grids";

    // The third series of the first study is reached through the popup.
    EXPECT_EQ(window.SeriesCount(), 3 + 1 + 1);
}

// Oracle: the defined results for bad input.
TEST_F(StudyWindowTest, BadInputHasDefinedResults) {
    TClientViewerForm& window = main.NewWindow();
    TPlmDMTable* bare = window.NewStudyTable();
    test::AddStudyFiles(*bare, {"bare_1"});
    EXPECT_EQ(Title(window), "DELTA^FOUR");
    EXPECT_EQ(main.LastModality, "");
    EXPECT_EQ(Grid(window, 0).DicomDatasets(), bare);
    EXPECT_EQ(Grid(window, 0).SeriesUID(), "");

    // A table of no series shows the notice as caption and makes no tab.
    TClientViewerForm& other = main.NewWindow();
    TPlmDMTable* empty = other.NewStudyTable();
    AddStudyTab(main, other, *empty);
    EXPECT_EQ(Title(other), "Nenhuma imagem aberta.");
    EXPECT_EQ(other.SeriesCount(), 0);
    EXPECT_EQ(main.List.TabCount(), 1);
    other.DistributeSeries();
    other.ShowHistogram(true);
    EXPECT_EQ(other.FHistogram, nullptr);
    other.DicomMultiViewer13DCursorMove(nullptr, 5, 5);
    other.DicomMultiViewer13DCursorEnd(nullptr);
}

// Oracle: the documented distribution (the last study first, one series head per leaf, the rest
// emptied).
TEST_F(StudyWindowTest, DistributeSeriesFillsTheLeavesFromTheLastStudy) {
    TClientViewerForm& window = WindowWith({"ax_1", "cor_1", "par_1"});
    TPlmDMTable* later = window.NewStudyTable();
    test::AddStudyFiles(*later, {"ct2_1"});
    QApplication::postEvent(&window, new QEvent(TClientViewerForm::DistributeMessage));
    QApplication::sendPostedEvents(&window, TClientViewerForm::DistributeMessage);
    EXPECT_EQ(Grid(window, 0).DicomDatasets(), later);
    EXPECT_EQ(Grid(window, 1).SeriesUID(), AxialUid);
    window.DicomMultiViewer1->SplitGrid(1, 3);
    window.DicomMultiViewer1->BuildViewers();
    window.DistributeSeries();
    EXPECT_EQ(Grid(window, 2).SeriesUID(), CoronalUid);
    window.ClearStudies();
    EXPECT_EQ(main.List.TabCount(), 0);
    EXPECT_EQ(window.StudyTableCount(), 0);
    EXPECT_EQ(Grid(window, 0).DicomDatasets(), nullptr) << "the grids were told";
    window.DistributeSeries();
    EXPECT_EQ(Grid(window, 2).GetCurrentImage(), -1);
    EXPECT_EQ(Grid(window, 2).SeriesUID(), "");
}

// A study table whose data sets can be made to fail on reading.
class TFailingTable : public TPlmDMTable {
public:
    TDicomDataset* GetItem(int index) override {
        if (Fail) throw Exception("failing table");
        return TPlmDMTable::GetItem(index);
    }
    bool Fail = false;
};

// Oracle: the sync rule (every image of all studies but the sender's own list, with the
// sender image's selected flag).
TEST_F(StudyWindowTest, WindowLevelReachesEveryStudyOfEveryWindowWithTheSameSelectedFlag) {
    TClientViewerForm& first = WindowWith({"ax_1", "ax_2", "cor_1"});
    TClientViewerForm& second = WindowWith({"ct2_1", "ct2_2"});
    TPlmDMTable* own = first.StudyTable(0);
    TPlmDMTable* other = second.StudyTable(0);
    other->GetItem(1)->Attributes->SetImageIsSelected0(true);
    first.DicomMultiViewer1->SetUpdateAllImageProperty(true);
    TCustomDicomImage& pane = Grid(first, 0).GetActiveView();
    ASSERT_EQ(pane.GetAttributes(), own->GetItem(0)->Attributes.get());
    TDicomImage& source = *pane.Image();
    auto image = [](TDicomDatasets* t, int i) { return ImageOf(t->GetItem(i)->Attributes.get()); };

    source.SetWindowCenter(123);
    source.SetWindowWidth(456);
    first.Busy = true;
    first.DicomMultiViewer1ImageWinLevelChange(&pane, 0, 0);
    EXPECT_EQ(image(other, 0)->WindowCenter, 40) << "Busy: nothing";
    first.Busy = false;
    first.DicomMultiViewer1ImageWinLevelChange(&pane, 0, 0);
    EXPECT_FALSE(first.Busy);
    EXPECT_EQ(image(other, 0)->WindowCenter, 123);
    EXPECT_EQ(image(other, 0)->WindowWidth, 456);
    EXPECT_EQ(image(other, 1)->WindowCenter, 40) << "selected flag differs";
    EXPECT_EQ(image(own, 2)->WindowCenter, 40) << "the grid spreads inside its own list";

    // A target that fails ends that change; the next one still spreads.
    auto failing = std::make_unique<TFailingTable>();
    test::AddStudyFiles(*failing, {"ct2_1"});
    main.List.AddStudy(failing.get());
    failing->Fail = true;
    source.SetWindowCenter(7);
    first.DicomMultiViewer1ImageWinLevelChange(&pane, 0, 0);
    EXPECT_FALSE(first.Busy);
    failing->Fail = false;
    source.SetWindowCenter(8);
    first.DicomMultiViewer1ImageWinLevelChange(&pane, 0, 0);
    EXPECT_EQ(image(other, 0)->WindowCenter, 8);
    EXPECT_EQ(image(failing.get(), 0)->WindowCenter, 8);

    // An MR window keeps its own window/level (a CT window means nothing on MR values);
    // zoom and pan reach it as before.
    TClientViewerForm& mr = WindowWith({"mr_1", "mr_2"});
    TPlmDMTable* mrTable = mr.StudyTable(0);
    const double mrCentre[] = {image(mrTable, 0)->WindowCenter, image(mrTable, 1)->WindowCenter};
    const double mrWidth[] = {image(mrTable, 0)->WindowWidth, image(mrTable, 1)->WindowWidth};
    source.SetWindowCenter(9);
    first.DicomMultiViewer1ImageWinLevelChange(&pane, 0, 0);
    EXPECT_EQ(image(other, 0)->WindowCenter, 9);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(image(mrTable, i)->WindowCenter, mrCentre[i]) << i;
        EXPECT_EQ(image(mrTable, i)->WindowWidth, mrWidth[i]) << i;
    }
    EXPECT_NE(mrCentre[0], 9);

    // Zoom with pan, and pan alone.
    SetZoom(source, 2.5);
    SetPanX(source, 11);
    SetPanY(source, -4);
    first.DicomMultiViewer1ImageZoomChange(&pane, 2.5);
    EXPECT_DOUBLE_EQ(image(other, 0)->Zoom, 2.5);
    EXPECT_DOUBLE_EQ(image(other, 0)->PanX, 11);
    EXPECT_DOUBLE_EQ(image(other, 0)->PanY, -4);
    EXPECT_DOUBLE_EQ(image(other, 1)->Zoom, 1.0);
    EXPECT_DOUBLE_EQ(image(mrTable, 1)->Zoom, 2.5);
    EXPECT_DOUBLE_EQ(image(mrTable, 1)->PanX, 11);
    SetPanX(source, 3);
    first.DicomMultiViewer1ImageScrollChange(&pane, 0, 0);
    EXPECT_DOUBLE_EQ(image(other, 0)->PanX, 3);

    // Sync off: nothing leaves the pane's list.
    first.DicomMultiViewer1->SetUpdateAllImageProperty(false);
    source.SetWindowCenter(99);
    first.DicomMultiViewer1ImageWinLevelChange(&pane, 0, 0);
    EXPECT_EQ(image(other, 0)->WindowCenter, 9);
    main.List.RemoveStudy(main.List.Tab(main.List.TabCount() - 2));
}

// Oracle: the step rule (New - Old to every other grid with data sets; not from -1).
TEST_F(StudyWindowTest, StackStepsSpreadToTheOtherGrids) {
    TClientViewerForm& window = WindowWith(Join(test::AxialFiles, test::CoronalFiles));
    window.DicomMultiViewer1->SetUpdateAllImageProperty(true);
    TDicomMultiViewer& axial = Grid(window, 0);
    TDicomMultiViewer& coronal = Grid(window, 1);
    ASSERT_EQ(coronal.GetCurrentImage(), 5);
    axial.SetCurrentImage(3);  // raises OnCurrentImageTo (0, 3) through the layout
    EXPECT_EQ(coronal.GetCurrentImage(), 8);
    EXPECT_EQ(axial.GetCurrentImage(), 3) << "the stepped grid's own event does not spread back";
    window.DicomMultiViewer1CurrentImageTo(&axial, -1, 2);
    EXPECT_EQ(coronal.GetCurrentImage(), 8);
    window.DicomMultiViewer1CurrentImageTo(&axial, 2, 2);
    EXPECT_EQ(coronal.GetCurrentImage(), 8);
    window.DicomMultiViewer1->SetUpdateAllImageProperty(false);
    window.DicomMultiViewer1CurrentImageTo(&axial, 3, 2);
    EXPECT_EQ(coronal.GetCurrentImage(), 8);

    // Distributing again: a leaf with AutoGrid takes the grid of its series' size (5: 3 x 2).
    axial.AutoGrid = true;
    window.DistributeSeries();
    EXPECT_EQ(axial.GetCurrentImage(), 0);
    EXPECT_EQ(axial.Rows(), 3);
    EXPECT_EQ(axial.Columns(), 2);
    EXPECT_EQ(coronal.Rows(), 1);
}

// Oracle: region_oracle.py over CT_small (numpy); the calibration rule worked by hand.
TEST_F(StudyWindowTest, MeasurementLabelsAndCalibrationThroughTheHandlers) {
    TClientViewerForm& window = main.NewWindow();
    TPlmDMTable* table = window.NewStudyTable();
    table->AddFromFile(test::PydicomTestFiles() + "CT_small.dcm");
    TCustomDicomImage& pane = Grid(window, 0).GetActiveView();
    TDicomImage& image = *pane.Image();
    const test::CommandResult oracle =
        test::RunRegionOracle(test::PydicomTestFiles() + "CT_small.dcm", {test::OracleRegion(true, 50, 40, 20, 10)});
    ASSERT_EQ(oracle.ExitCode, 0);
    double mean = 0, sd = 0, area = 0;
    std::istringstream(oracle.Output) >> mean >> sd >> area;

    window.DicomMultiViewer1->SetLeftMouseInteract(miSelect);
    TDicomDrawObject* circle = image.DrawObjects->AddNew(dkROICircle);
    circle->AddPoint(50, 40);
    circle->AddPoint(20, 10);
    window.DicomMultiViewer1AfterNewDrawObject(&pane, circle);
    const std::string expected = Format("AV:%4.2f\r\nSD:%4.2f\r\nAR:%4.2f", {mean, sd, area});
    EXPECT_EQ(circle->Label, expected);
    EXPECT_EQ(window.DicomMultiViewer1->LeftMouseInteract(), miNone);
    circle->Label.clear();
    window.DicomMultiViewer1AfterObjectMove(&pane, circle);
    EXPECT_EQ(circle->Label, expected);

    TDicomDrawObject* length = image.DrawObjects->AddNew(dkRuler);
    length->AddPoint(0, 0);
    length->AddPoint(30, 40);
    window.DicomMultiViewer1AfterNewDrawObject(&pane, length);
    EXPECT_EQ(length->Label, length->GetMeasureText());
    EXPECT_FALSE(length->Label.empty());

    TDicomDrawObject* calibration = image.DrawObjects->AddNew(dkCalibration);
    calibration->AddPoint(10, 10);
    calibration->AddPoint(10, 60);
    calibration->CalibrationLength = 1.0;
    window.DicomMultiViewer1AfterObjectSize(&pane, calibration);
    EXPECT_DOUBLE_EQ(image.PixelSpacingX, 0.02);
    TDicomAttribute* spacing = pane.GetAttributes()->Find(0x0028, 0x0030);
    ASSERT_NE(spacing, nullptr);
    EXPECT_DOUBLE_EQ(spacing->GetAsFloat(0), 0.2);
    EXPECT_DOUBLE_EQ(spacing->GetAsFloat(1), 0.2);
}

// Oracle: region_oracle.py (numpy) over the image pixels from the clicked screen point's
// image point, found through the rendering's turns and flips (PanePixelOracle.h): a region
// drawn on a turned or flipped view counts the pixels it covers, not their mirror images.
TEST_F(StudyWindowTest, RegionDrawnOnATurnedOrFlippedViewCountsThePixelsItCovers) {
    TClientViewerForm& window = main.NewWindow();
    window.NewStudyTable()->AddFromFile(test::PydicomTestFiles() + "CT_small.dcm");
    TCustomDicomImage& pane = Grid(window, 0).GetActiveView();
    TDicomImage& image = *pane.Image();
    const TPoint click{150, 120};
    struct TCase {
        int Turns;
        bool FlipH, FlipV;
        TDrawObjectKind Kind;
    } const cases[] = {
        {0, false, false, dkROIRect}, {0, true, false, dkROIRect}, {0, false, true, dkROICircle},
        {1, false, false, dkROIRect}, {1, true, false, dkROICircle}, {2, false, false, dkROIRect},
        {3, false, true, dkROIRect},  {3, true, true, dkROICircle},
    };
    std::vector<std::string> labels;
    std::vector<std::string> regions;
    for (const auto& c : cases) {
        SetRotation(image, c.Turns);
        SetFlipHorizontal(image, c.FlipH);
        SetFlipVertical(image, c.FlipV);
        pane.RefreshImage();
        pane.PaintWindow();
        const TPoint at = test::ImagePointUnder(pane, image, click);
        // a click makes a region from the clicked point to 8 image pixels right and below
        window.DicomMultiViewer1->SetDrawKind(c.Kind);
        pane.MouseDown(mbLeft, 0, click.X, click.Y);
        pane.MouseUp(mbLeft, 0, click.X, click.Y);
        TDicomDrawObject* object = image.DrawObjects->GetCount() > 0
                                       ? image.DrawObjects->GetItem(image.DrawObjects->GetCount() - 1)
                                       : nullptr;
        labels.push_back(object && object->Kind == c.Kind ? object->Label : "no region");
        regions.push_back(test::OracleRegion(c.Kind == dkROICircle, at.X, at.Y, at.X + 8, at.Y + 8));
    }
    const test::CommandResult oracle = test::RunRegionOracle(test::PydicomTestFiles() + "CT_small.dcm", regions);
    ASSERT_EQ(oracle.ExitCode, 0);
    std::istringstream lines(oracle.Output);
    for (size_t i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "turns " << cases[i].Turns << " flips " << cases[i].FlipH << cases[i].FlipV);
        double mean = 0, sd = 0, area = 0;
        long count = 0;
        ASSERT_TRUE(lines >> mean >> sd >> area >> count);
        EXPECT_GT(count, 0);
        EXPECT_EQ(labels[i], Format("AV:%4.2f\r\nSD:%4.2f\r\nAR:%4.2f", {mean, sd, area}));
    }
}

// Oracle: cursor_oracle.py (numpy over pydicom's geometry: the coronal plane nearest the
// cursor's patient point and the point's projection on it).
TEST_F(StudyWindowTest, CursorFollowsIntoTheOtherGrid) {
    TClientViewerForm& window = ProbeWindowWith(Join(test::AxialFiles, test::CoronalFiles));
    TDicomMultiViewer& axial = Grid(window, 0);
    TDicomMultiViewer& coronal = Grid(window, 1);
    const int firstCoronal = coronal.GetCurrentImage();
    struct TCase {
        bool FromAxial;   // else from the coronal grid into the axial one
        int Slice;        // in the source series
        int Column, Row;  // the source pixel under the cursor
    } const cases[] = {{true, 2, 20, 45}, {true, 2, 40, 18}, {true, 1, 5, 30}, {true, 4, 63, 0}, {true, 0, 31, 38},
                       {false, 1, 10, 7},  {false, 3, 50, 30}, {false, 0, 33, 45}, {false, 2, 3, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.FromAxial << " " << c.Slice << " " << c.Column << " " << c.Row);
        TDicomMultiViewer& from = c.FromAxial ? axial : coronal;
        TDicomMultiViewer& to = c.FromAxial ? coronal : axial;
        const std::vector<std::string>& sourceFiles = c.FromAxial ? test::AxialFiles : test::CoronalFiles;
        const std::vector<std::string>& targetFiles = c.FromAxial ? test::CoronalFiles : test::AxialFiles;
        const int sourceFirst = c.FromAxial ? 0 : firstCoronal, targetFirst = c.FromAxial ? firstCoronal : 0;
        // the source grid becomes the active one
        from.ViewMouseDown(from.GetActiveView(), mbLeft, 0, 5, 5);
        ASSERT_EQ(window.DicomMultiViewer1->GetActiveViewer(), &from);
        from.SetCurrentImage(sourceFirst + c.Slice);
        auto& source = dynamic_cast<TProbePane&>(from.GetActiveView());
        ASSERT_EQ(source.DatasetIndex(), sourceFirst + c.Slice);
        std::string command = test::PythonCommand() + " " + test::Quote(test::SourcePath("tests/app/study/cursor_oracle.py")) +
                              " " + test::Quote(test::StudyFile(sourceFiles[size_t(c.Slice)])) + " " +
                              std::to_string(c.Column) + " " + std::to_string(c.Row);
        for (const std::string& f : targetFiles) command += " " + test::Quote(test::StudyFile(f));
        const test::CommandResult oracle = test::RunCommand(command);
        ASSERT_EQ(oracle.ExitCode, 0);
        int k = -1;
        double qColumn = 0, qRow = 0;
        std::istringstream(oracle.Output) >> k >> qColumn >> qRow;

        const TCoodZoom& map = *source.Image()->CoordZoom;
        ASSERT_GT(map.Zoom, 0);
        // a screen point inside the pixel
        const int x = int(std::ceil((c.Column + 0.5 - map.SourceLeft) * map.Zoom + map.ScreenLeft - 0.5));
        const int y = int(std::ceil((c.Row + 0.5 - map.SourceTop) * map.Zoom + map.ScreenTop - 0.5));
        ASSERT_EQ(map.ScreenToImageX(x, y), c.Column);
        ASSERT_EQ(map.ScreenToImageY(x, y), c.Row);
        window.DicomMultiViewer13DCursorMove(&source, x, y);
        EXPECT_EQ(to.GetCurrentImage(), targetFirst + k);
        auto& target = dynamic_cast<TProbePane&>(to.GetActiveView());
        ASSERT_EQ(target.DatasetIndex(), targetFirst + k);
        const TCoodZoom& tm = *target.Image()->CoordZoom;
        // within a pixel of the projected point (the cut lines stop 2 pixels short of the
        // image's edges, so the cases stay off them)
        EXPECT_NEAR(target.CursorPos().X, (qColumn - tm.SourceLeft) * tm.Zoom + tm.ScreenLeft, 1.0 + tm.Zoom);
        EXPECT_NEAR(target.CursorPos().Y, (qRow - tm.SourceTop) * tm.Zoom + tm.ScreenTop, 1.0 + tm.Zoom);
    }
    window.DicomMultiViewer13DCursorEnd(nullptr);
    EXPECT_EQ(dynamic_cast<TProbePane&>(coronal.GetActiveView()).CursorPos().X, 0);
    EXPECT_EQ(dynamic_cast<TProbePane&>(axial.GetActiveView()).CursorPos().X, 0);

    // Far outside the image: the nearest point of the nearest cut, on the target image.
    axial.ViewMouseDown(axial.GetActiveView(), mbLeft, 0, 5, 5);
    auto& source = dynamic_cast<TProbePane&>(axial.GetActiveView());
    window.DicomMultiViewer13DCursorMove(&source, -500, 9000);
    auto& target = dynamic_cast<TProbePane&>(coronal.GetActiveView());
    const TCoodZoom& tm = *target.Image()->CoordZoom;
    const float column = tm.ScreenToImageX(target.CursorPos().X, target.CursorPos().Y);
    const float row = tm.ScreenToImageY(target.CursorPos().X, target.CursorPos().Y);
    EXPECT_GE(column, -1);
    EXPECT_LE(column, 64);
    EXPECT_GE(row, -1);
    EXPECT_LE(row, 48);
}

// Oracle: Slice Location (|location| nearest, the same screen point) for parallel series.
TEST_F(StudyWindowTest, ParallelSeriesFallBackOnSliceLocation) {
    TClientViewerForm& window = ProbeWindowWith(Join(test::AxialFiles, test::ParallelFiles));
    TDicomMultiViewer& axial = Grid(window, 0);
    TDicomMultiViewer& parallel = Grid(window, 1);
    ASSERT_EQ(parallel.SeriesUID(), ParallelUid);
    struct TCase {
        int AxialIndex;  // z = -20 + 10 i
        // par at z = -15, 5, 25 (indices 5, 6, 7): |location| 15, 5, 25 walked from the
        // first until one is no nearer
        int Expected;
    } const cases[] = {{4, 5}, {2, 6}, {0, 5}, {3, 5}, {1, 5}};
    for (const auto& c : cases) {
        axial.SetCurrentImage(c.AxialIndex);
        auto& source = dynamic_cast<TProbePane&>(axial.GetActiveView());
        window.DicomMultiViewer13DCursorMove(&source, 37, 41);
        EXPECT_EQ(parallel.GetCurrentImage(), c.Expected) << c.AxialIndex;
        auto& target = dynamic_cast<TProbePane&>(parallel.GetActiveView());
        EXPECT_EQ(target.CursorPos().X, 37);
        EXPECT_EQ(target.CursorPos().Y, 41);
    }
}

// Oracle: the documented annotations per mode, counted on the localizer image.
TEST_F(StudyWindowTest, ReferenceLineModesOnPaneSelection) {
    TClientViewerForm& window = WindowWith(Join(test::AxialFiles, test::CoronalFiles));
    TDicomMultiViewer& coronal = Grid(window, 1);
    TCustomDicomImage& pane = coronal.GetActiveView();
    coronal.ViewMouseDown(pane, mbLeft, 0, 5, 5);  // the coronal grid becomes the active one
    ASSERT_EQ(window.DicomMultiViewer1->GetActiveViewer(), &coronal);
    TDicomImage& localizer = *Grid(window, 0).GetActiveView().Image();
    auto lines = [&] {
        int n = 0;
        for (int i = 0; i < localizer.DrawObjects->GetCount(); ++i)
            n += localizer.DrawObjects->GetItem(i)->Kind == dkReferenceLine;
        return n;
    };
    struct TCase {
        TReferenceLineMode Mode;
        int Lines;
    } const cases[] = {{rlmAll, 4}, {rlmFirstAndLast, 2}, {rlmHide, 0}};
    for (const auto& c : cases) {
        main.Mode = c.Mode;
        main.Log.clear();
        window.DicomMultiViewer1ViewSelected(&pane);
        EXPECT_EQ(lines(), c.Lines) << int(c.Mode);
        EXPECT_EQ(main.CountOf("ApplySeriesSyncMode"), 1);
        EXPECT_EQ(main.CountOf("ViewChanged"), 1);
    }
    EXPECT_TRUE(main.LabelsChecked);
    EXPECT_FALSE(main.CineDown);
    main.Mode = rlmCurrent;
    window.DicomMultiViewer1ViewSelected(&pane);
    EXPECT_EQ(lines(), 3) << "the boundary lines and the current image's own";
    window.DicomMultiViewer1DatasetChanged(&pane);
    window.DicomMultiViewer1Click(window.DicomMultiViewer1);
}

// Oracle: the planes of the fixture (5 axial images cut the coronal one, 4 coronal images
// the axial one). The lines go on the other grid's image, whichever grid is selected.
TEST_F(StudyWindowTest, ReferenceLinesGoOnTheOtherGridsImage) {
    TClientViewerForm& window = WindowWith(Join(test::AxialFiles, test::CoronalFiles));
    auto lines = [](TDicomImage& image) {
        int n = 0;
        for (int i = 0; i < image.DrawObjects->GetCount(); ++i) n += image.DrawObjects->GetItem(i)->Kind == dkReferenceLine;
        return n;
    };
    struct TCase {
        int Selected;  // grid of the selected pane; the lines go on the other one's
        TReferenceLineMode Mode;
        int Lines;
    } const cases[] = {{0, rlmAll, 5}, {0, rlmFirstAndLast, 2}, {1, rlmAll, 4}, {1, rlmFirstAndLast, 2}};
    for (const auto& c : cases) {
        TDicomMultiViewer& selected = Grid(window, c.Selected);
        TCustomDicomImage& pane = selected.GetActiveView();
        selected.ViewMouseDown(pane, mbLeft, 0, 5, 5);
        main.Mode = c.Mode;
        window.DicomMultiViewer1ViewSelected(&pane);
        TDicomImage& target = *Grid(window, 1 - c.Selected).GetActiveView().Image();
        EXPECT_EQ(lines(target), c.Lines) << c.Selected << " " << int(c.Mode);
        EXPECT_EQ(lines(*pane.Image()), 0) << c.Selected << " " << int(c.Mode);
    }
}

// Oracle: ASan. A pane of another study's table draws its reference lines on leaf 0's
// image, so that list keeps the image as a localizer; the image's table goes (the image
// list's clear command, a closed window), and the next selection must not reach it.
TEST_F(StudyWindowTest, ReferenceLinesOnAnotherStudysImageOutliveThatStudy) {
    struct TCase {
        const char* Name;
        TReferenceLineMode Mode;
        bool CloseWindow;  // else the image list's clear command on the localizer's tab
    } const cases[] = {
        {"all, tab cleared", rlmAll, false},
        {"current, tab cleared", rlmCurrent, false},
        {"all, window closed", rlmAll, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The localizer's study: a coronal series in leaf 0 of its own window, or of this
        // one.
        TClientViewerForm& window = WindowWith(Join(test::CoronalFiles, test::AxialFiles));
        TClientViewerForm* localizerWindow = &window;
        if (c.CloseWindow) {
            localizerWindow = &WindowWith(test::CoronalFiles);
        } else {
            test::AddStudyFiles(*window.NewStudyTable(), test::AxialFiles);
        }
        const int axialTab = main.List.TabCount() - (c.CloseWindow ? 2 : 1);
        TDicomMultiViewer& grid1 = Grid(window, 1);
        grid1.ViewMouseDown(grid1.GetActiveView(), mbLeft, 0, 5, 5);
        // leaf 1 shows the axial series of the other table
        TUiMenu menu;
        window.DicomMultiViewer1CustomPopupMenuPopup(&menu);
        ASSERT_GT(int(menu.Items.size()), axialTab);
        TUiMenuItem& axial = *menu.Items[size_t(axialTab)]->Items.back();
        Fire(axial.OnClick, &axial);
        if (c.CloseWindow) {
            // leaf 0 of this window shows the other window's coronal series
            TDicomMultiViewer& grid0 = Grid(window, 0);
            grid0.ViewMouseDown(grid0.GetActiveView(), mbLeft, 0, 5, 5);
            TUiMenuItem& coronal = *menu.Items.back()->Items.front();
            Fire(coronal.OnClick, &coronal);
            grid1.ViewMouseDown(grid1.GetActiveView(), mbLeft, 0, 5, 5);
        }
        TCustomDicomImage& pane = grid1.GetActiveView();
        main.Mode = c.Mode;
        window.DicomMultiViewer1ViewSelected(&pane);
        ASSERT_FALSE(pane.DicomDatasets()->GetLocalizers().empty());

        if (c.CloseWindow) {
            auto it = std::find_if(main.Windows.begin(), main.Windows.end(),
                                   [&](const auto& w) { return w.get() == localizerWindow; });
            QPointer<TClientViewerForm> closing(it->release());
            main.Windows.erase(it);
            closing->close();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        } else {
            main.List.PageControl1->setCurrentIndex(axialTab - 1);
            main.List.Clear1Click();
        }
        window.DicomMultiViewer1ViewSelected(&pane);
        window.DicomMultiViewer1->RepaintAll();
        while (!main.Windows.empty()) {
            QPointer<TClientViewerForm> w(main.Windows.back().release());
            main.Windows.pop_back();
            w->close();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

// Oracle: the fixture's texts, '&' doubled in menu captions.
TEST_F(StudyWindowTest, SeriesPopupListsEveryStudyAndShowsTheChosenSeries) {
    TClientViewerForm& window = WindowWith(Join(test::AxialFiles, Join(test::CoronalFiles, test::ParallelFiles)));
    TClientViewerForm& other = WindowWith({"ct2_1", "ct2_2"});
    TUiMenu menu;
    menu.Add("old item");
    window.DicomMultiViewer1CustomPopupMenuPopup(&menu);
    ASSERT_EQ(menu.Items.size(), 2u);
    EXPECT_EQ(menu.Items[0]->Caption, "01/12/2026,10:15:00,PA1#[CT]:ALPHA^ONE");
    EXPECT_EQ(menu.Items[0]->Tag, 0);
    ASSERT_EQ(menu.Items[0]->Items.size(), 3u);
    EXPECT_EQ(menu.Items[0]->Items[2]->Caption, "3:Parallel CHEST");
    EXPECT_EQ(menu.Items[0]->Items[2]->Hint, ParallelUid);
    EXPECT_EQ(menu.Items[1]->Caption, "03/12/2026,12:15:00,PC3#[CT]:CHARLIE&&SONS^THREE");
    EXPECT_EQ(menu.Items[1]->Tag, 1);
    ASSERT_EQ(menu.Items[1]->Items.size(), 1u);
    EXPECT_EQ(menu.Items[1]->Items[0]->Caption, "1:Head && Neck NECK");

    TUiMenuItem& parallel = *menu.Items[0]->Items[2];
    Fire(parallel.OnClick, &parallel);
    TDicomMultiViewer& active = *window.DicomMultiViewer1->GetActiveViewer();
    EXPECT_EQ(active.SeriesUID(), ParallelUid);
    EXPECT_EQ(active.GetCurrentImage(), 9);
    EXPECT_TRUE(parallel.Checked);
    TUiMenuItem& neck = *menu.Items[1]->Items[0];
    Fire(neck.OnClick, &neck);
    EXPECT_EQ(active.DicomDatasets(), other.StudyTable(0));

    // A hundred studies make a hundred entries.
    std::vector<std::unique_ptr<TPlmDMTable>> many;
    for (int i = 0; i < 98; ++i) {
        many.push_back(test::StudyTable({"mr_1"}));
        main.List.AddStudy(many.back().get());
    }
    window.DicomMultiViewer1CustomPopupMenuPopup(&menu);
    EXPECT_EQ(menu.Items.size(), 100u);
    EXPECT_EQ(menu.Items[99]->Tag, 99);
    while (main.List.TabCount() > 2) main.List.RemoveStudy(main.List.Tab(2));
}

// Oracle: the placement rule (pane's right edge, else left of the pane, else over its right
// part), at the pane's screen top.
TEST_F(StudyWindowTest, HistogramIsMadeOnceAndPlacedBesideThePane) {
    TClientViewerForm& window = WindowWith({"ax_1", "cor_1"});
    window.ShowHistogram(true);
    ASSERT_NE(window.FHistogram, nullptr);
    THisgramForm* histogram = window.FHistogram;
    EXPECT_TRUE(histogram->isVisible());
    TCustomDicomImage& pane = Grid(window, 0).GetActiveView();
    EXPECT_EQ(histogram->Pane(), &pane);
    const TPoint origin = pane.ClientToScreen({0, 0});
    const int right = origin.X + pane.Width();
    const int expected = window.width() >= right + histogram->width() + 3 ? right
                         : histogram->width() + 3 < origin.X           ? origin.X - histogram->width()
                                                                       : right - histogram->width();
    EXPECT_EQ(histogram->x(), expected);
    EXPECT_EQ(histogram->y(), origin.Y);
    TCustomDicomImage& second = Grid(window, 1).GetActiveView();
    window.DicomMultiViewer1ViewSelected(&second);
    EXPECT_EQ(histogram->Pane(), &second) << "the visible histogram follows the selected pane";
    window.ShowHistogram(false);
    EXPECT_FALSE(histogram->isVisible());
    window.ShowHistogram(true);
    EXPECT_EQ(window.FHistogram, histogram);
}

// Oracle: the close handler's walk; ASan watches the grids that still showed the tables.
TEST_F(StudyWindowTest, ClosingFreesTheTablesAndHidesTheWindowsWithTheLastTab) {
    TClientViewerForm& keep = WindowWith({"mr_1"});
    TClientViewerForm& first = WindowWith(Join(test::AxialFiles, test::CoronalFiles));
    test::AddStudyFiles(*first.NewStudyTable(), {"ct2_1"});
    first.DicomMultiViewer1->SetUpdateAllImageProperty(true);
    first.ShowHistogram(true);
    ASSERT_NE(first.FHistogram, nullptr);
    main.List.show();
    EXPECT_EQ(main.List.TabCount(), 3);

    QPointer<TClientViewerForm> closing(main.Windows[1].release());
    main.Windows.erase(main.Windows.begin() + 1);
    main.Log.clear();
    EXPECT_TRUE(closing->close());
    EXPECT_EQ(main.List.TabCount(), 1);
    EXPECT_TRUE(main.List.isVisible()) << "a tab is left";
    EXPECT_EQ(main.CountOf("FreeStudyTable"), 2);
    EXPECT_EQ(main.CountOf("RefreshSeriesSync"), 1);
    ASSERT_FALSE(closing.isNull()) << "freed later, not under the handler";
    EXPECT_EQ(closing->StudyTableCount(), 0);
    EXPECT_EQ(closing->SeriesCount(), 0);
    // The grids, panes and the histogram let the tables go.
    closing->DicomMultiViewer1->RepaintAll();
    closing->FHistogram->UpdateControls();
    closing->DicomMultiViewer1->GetViewer(0)->GetActiveView().PaintWindow();
    closing->DistributeSeries();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closing.isNull());

    QPointer<TClientViewerForm> last(main.Windows[0].release());
    main.Windows.clear();
    last->close();
    EXPECT_EQ(main.List.TabCount(), 0);
    EXPECT_FALSE(main.List.isVisible());
    EXPECT_EQ(main.CountOf("HideFusionWindow"), 1);
    EXPECT_EQ(main.CountOf("HideScreenLayoutWindow"), 1);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(last.isNull());
    (void)keep;
}

// Oracle: the image list's clear command against a study window (Part of the image list).
TEST_F(StudyWindowTest, ImageListClearReachesTheOwningWindow) {
    TClientViewerForm& window = WindowWith({"ax_1", "cor_1"});
    test::AddStudyFiles(*window.NewStudyTable(), {"ct2_1"});
    ASSERT_EQ(main.List.TabCount(), 2);
    main.List.PageControl1->setCurrentIndex(0);
    main.List.Clear1Click();
    EXPECT_EQ(main.List.TabCount(), 1);
    EXPECT_EQ(window.StudyTableCount(), 1);
    EXPECT_EQ(window.FStudies.size(), 1u);
    EXPECT_EQ(Grid(window, 0).DicomDatasets(), window.StudyTable(0));
}

// Oracle: Qt's MDI area (a maximised child that goes when closed) and the widget's mirror of
// the layout's grids.
TEST_F(StudyWindowTest, MdiChildShowsItsGridsAndIsFreedAfterClosing) {
    QMdiArea area;
    area.resize(900, 500);
    area.show();
    main.Windows.push_back(std::make_unique<TClientViewerForm>(main));
    QPointer<TClientViewerForm> window(main.Windows.back().get());
    window->OnCloseQuery = [this](TClientViewerForm& w, bool&) { StudyWindowCloseQuery(main, w); };
    QMdiSubWindow* child = window->AddToMdiArea(area);
    EXPECT_TRUE(child->isMaximized());
    EXPECT_EQ(Title(*child), "1");
    test::AddStudyFiles(*window->NewStudyTable(), {"ax_1", "cor_1"});
    QApplication::processEvents();
    EXPECT_EQ(Title(*child), "ALPHA^ONE");
    TDicomMultiViewer& grid = Grid(*window, 1);
    EXPECT_GT(grid.Width(), 0);
    TLayoutGridWidget* widget = window->DicomMultiViewer1Widget->GridWidget(&grid);
    ASSERT_NE(widget, nullptr);
    EXPECT_NE(widget->ViewWidget(0), nullptr);

    // Closed, it frees itself.
    static_cast<void>(main.Windows.back().release());
    main.Windows.pop_back();
    window->Close();
    EXPECT_EQ(main.List.TabCount(), 0);
    ASSERT_FALSE(window.isNull());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

} // namespace
} // namespace vistrel
