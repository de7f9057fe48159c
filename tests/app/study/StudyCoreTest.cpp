// The study window's Qt-free parts: region labels and calibration on pydicom's CT_small,
// the 3D cursor's line and slice-location choices, the series popup entries, the
// synchronisation targets, the histogram placement and the reference lines by mode.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/Study3DCursor.h"
#include "app/core/StudyLabels.h"
#include "app/core/StudyReferenceLines.h"
#include "app/core/StudySeriesMenu.h"
#include "app/core/StudySync.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_DrawObject.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_Selection.h"
#include "dicom/dataset/DCM_ViewState.h"
#include "dicom/dataset/DicomAttributes.h"
#include "platform/runtime/Rounding.h"
#include "tests/app/study/StudyFiles.h"

namespace vistrel {
namespace {

// Built during static initialisation, before any test runs. The file name is appended directly, so
// the folder text must already end in a separator.
const std::string CtSmall = test::PydicomTestFiles() + "CT_small.dcm";

// The zero defaults mean that a label which fails to parse leaves known values behind, not
// uninitialised ones.
struct TStats {
    double Mean = 0, StdDev = 0, Area = 0;
};

// "AV:m\r\nSD:s\r\nAR:a" with ',' decimals.
TStats ParseLabel(const std::string& label) {
    TStats s;
    std::string text = label;
    // sscanf reads decimals by the current C locale, so "12,50" becomes "12.50" here and the
    // locale must be one with a dot.
    for (char& c : text)
        if (c == ',') c = '.';
    // Whitespace in a sscanf format matches any run of whitespace, even none, so this does not
    // prove the CR LF line ends. The exact comparison in NothingCountedGivesZeros does.
    EXPECT_EQ(std::sscanf(text.c_str(), "AV:%lf\r\nSD:%lf\r\nAR:%lf", &s.Mean, &s.StdDev, &s.Area), 3) << label;
    return s;
}

// Two opposite corners in image pixels. They may come in either order, lie outside the image or
// have fractions, and the cases use all three.
struct TRegionCase {
    const char* Name;
    TDrawObjectKind Kind;
    float X0, Y0, X1, Y1;
};

// Oracle: region_oracle.py (numpy over pydicom's pixels, box or drawn-circle mask).
TEST(StudyLabelsTest, RegionStatisticsMatchNumpyOverTheDrawnPixels) {
    test::TViewerSettingsScope settings;
    const TRegionCase cases[] = {
        {"rect down-right", dkROIRect, 10, 12, 40, 30},
        {"rect up-left", dkROIRect, 40, 30, 10, 12},
        {"rect partly outside", dkROIRect, -20, 100, 30, 200},
        {"circle down-right", dkROICircle, 20, 20, 50, 44},
        {"circle up-left, partly outside", dkROICircle, 60, 50, 40, -5},
        {"circle beyond the right edge", dkROICircle, 100, 30, 140, 70},
        {"rect rounded corners", dkROIRect, 9.6f, 10.4f, 20.5f, 21.5f},
    };
    // One oracle run serves all the cases. Its output is read back in the same order, so regions
    // and cases must stay in step.
    std::vector<std::string> regions;
    // Corners are rounded before they reach the oracle, so 9.6 and 10.4 both arrive as 10. Halves
    // such as 20.5 follow RoundInt, which means this test checks the pixels chosen after rounding
    // and not the rounding rule itself.
    for (const auto& c : cases)
        regions.push_back(test::OracleRegion(c.Kind == dkROICircle, RoundInt(c.X0), RoundInt(c.Y0), RoundInt(c.X1),
                                             RoundInt(c.Y1)));
    const test::CommandResult oracle = test::RunRegionOracle(CtSmall, regions);
    ASSERT_EQ(oracle.ExitCode, 0);
    std::istringstream lines(oracle.Output);

    TDicomDatasets list;
    TDicomDataset* dataset = list.AddFromFile(CtSmall);
    TDicomImage* image = ImageOf(dataset->Attributes.get());
    ASSERT_NE(image, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        double mean, sd, area;
        long count;
        // The assertion stops the test if the oracle printed too few values. The count is read
        // only to move past the fourth value of each region.
        ASSERT_TRUE(lines >> mean >> sd >> area >> count);
        // Objects pile up on the one image from case to case, so the label has to depend on the
        // object passed in and not on its neighbours.
        TDicomDrawObject* object = image->DrawObjects->AddNew(c.Kind);
        object->AddPoint(c.X0, c.Y0);
        object->AddPoint(c.X1, c.Y1);
        const std::string label = RegionStatisticsLabel(*image, *object);
        // The decimal comma must be checked on the raw label, because ParseLabel accepts a dot
        // just as well.
        EXPECT_NE(label.find(','), std::string::npos) << label;
        const TStats s = ParseLabel(label);
        // The label has two decimals, so rounding alone can shift a value by 0.005. The extra
        // 0.0001 leaves room for floating-point error at that limit.
        EXPECT_NEAR(s.Mean, mean, 0.0051);
        EXPECT_NEAR(s.StdDev, sd, 0.0051);
        EXPECT_NEAR(s.Area, area, 0.0051);
    }
}

// The object's points stay as they are while the image is flipped. An equal label shows that the
// region is looked up in stored pixels, not in the flipped picture.
TEST(StudyLabelsTest, FlippedImageReadsTheSamePixels) {
    TDicomDatasets list;
    TDicomDataset* dataset = list.AddFromFile(CtSmall);
    TDicomImage* image = ImageOf(dataset->Attributes.get());
    ASSERT_NE(image, nullptr);
    TDicomDrawObject* object = image->DrawObjects->AddNew(dkROIRect);
    object->AddPoint(2, 3);
    object->AddPoint(20, 12);
    const std::string plain = RegionStatisticsLabel(*image, *object);
    SetFlipHorizontal(*image, true);
    SetFlipVertical(*image, true);
    EXPECT_EQ(RegionStatisticsLabel(*image, *object), plain);
}

TEST(StudyLabelsTest, NothingCountedGivesZeros) {
    test::TViewerSettingsScope settings;
    TDicomDatasets list;
    TDicomDataset* dataset = list.AddFromFile(CtSmall);
    TDicomImage* image = ImageOf(dataset->Attributes.get());
    ASSERT_NE(image, nullptr);
    TDicomDrawObject* object = image->DrawObjects->AddNew(dkROIRect);
    // CT_small is 128 by 128 pixels, so this rectangle covers none of them. A mean taken over a
    // count of zero would not be a number, and the label has to show zeros instead.
    object->AddPoint(500, 500);
    object->AddPoint(600, 600);
    EXPECT_EQ(RegionStatisticsLabel(*image, *object), "AV:0,00\r\nSD:0,00\r\nAR:0,00");
}

// Oracle: pydicom reads the saved file's Pixel Spacing. A 50-pixel line of 1.0 cm.
TEST(StudyLabelsTest, CalibrationWritesMillimetresWithADotUnderAPortugueseLocale) {
    test::TViewerSettingsScope settings;
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // Without this locale installed the test must fail here, since a run under a dot locale would
    // pass without showing anything.
    ASSERT_NE(std::setlocale(LC_ALL, "pt_BR.UTF-8"), nullptr);
    test::TempFolder folder;
    TDicomDatasets list;
    TDicomDataset* dataset = list.AddFromFile(CtSmall);
    TDicomImage* image = ImageOf(dataset->Attributes.get());
    ASSERT_NE(image, nullptr);
    TDicomDrawObject* line = image->DrawObjects->AddNew(dkCalibration);
    // The ends differ by 30 and 40 pixels, which gives the length of 50 by Pythagoras. A slanted
    // line also shows that both axes count.
    line->AddPoint(10, 20);
    line->AddPoint(40, 60);
    line->CalibrationLength = 1.0;
    EXPECT_TRUE(ApplyCalibration(*image, *dataset->Attributes, *line));
    // 1.0 cm over 50 pixels is 0.02 cm per pixel. The image keeps centimetres while the file's
    // Pixel Spacing is in millimetres, hence the 0.2 expected further down.
    EXPECT_DOUBLE_EQ(image->PixelSpacingX, 0.02);
    EXPECT_DOUBLE_EQ(image->PixelSpacingY, 0.02);
    const std::string saved = folder / "calibrated.dcm";
    dataset->SaveToFile(saved, true, 8194);
    // Calibration and saving both run under the comma locale, as either could format the number.
    // It is put back before the file is checked, so that later tests parse with a dot again.
    std::setlocale(LC_ALL, previous.c_str());
    // get_item gives the element before conversion, so the first word printed is the text as
    // stored in the file. The two floats after it show what pydicom makes of that text.
    const test::CommandResult read = test::RunCommand(
        test::PythonCommand() +
        " -c \"import pydicom,sys; d=pydicom.dcmread(sys.argv[1]); "
        "print(d.get_item('PixelSpacing').value.decode().strip(), float(d.PixelSpacing[0]), float(d.PixelSpacing[1]))\" " +
        test::Quote(saved));
    ASSERT_EQ(read.ExitCode, 0) << read.Output;
    std::istringstream values(read.Output);
    std::string text;
    double first = 0, second = 0;
    values >> text >> first >> second;
    EXPECT_EQ(text.find(','), std::string::npos) << text;
    EXPECT_DOUBLE_EQ(first, 0.2);
    EXPECT_DOUBLE_EQ(second, 0.2);

    // Without a length nothing changes.
    TDicomDrawObject* dot = image->DrawObjects->AddNew(dkCalibration);
    // Two equal points make a line of zero pixels, from which no size per pixel can be worked out.
    dot->AddPoint(5, 5);
    dot->AddPoint(5, 5);
    EXPECT_FALSE(ApplyCalibration(*image, *dataset->Attributes, *dot));
    EXPECT_DOUBLE_EQ(image->PixelSpacingX, 0.02);
}

// Oracle: the projection worked by hand.
TEST(Study3DCursorTest, LineHitsAndTheNearestLine) {
    // T is the position along the line, 0 at its first end and 1 at its second, clamped to that
    // range. For (-3, 4) the nearest place is the end (0, 0), so the distance is 5. On the
    // reversed line (2, 1) lies 8 of 10 units from the first end, so T is 0.8.
    struct TCase {
        const char* Name;
        TVector2 P;
        TSegment2 Line;
        double Distance, T;
    } const cases[] = {
        {"inside", {5, 3}, {0, 0, 10, 0}, 3, 0.5},
        {"before the first end", {-3, 4}, {0, 0, 10, 0}, 5, 0},
        {"beyond the second end", {13, -4}, {0, 0, 10, 0}, 5, 1},
        {"reversed line", {2, 1}, {10, 0, 0, 0}, 1, 0.8},
        {"a point within 0.01", {2, 1}, {3, 3, 3.005, 3.01}, -1, -1},
    };
    std::vector<TCursorLineHit> hits;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The last line differs by 0.005 and 0.01 on its axes. It counts as a point and gives -1
        // for both values, the mark for no hit.
        const TCursorLineHit hit = CursorLineHit(c.P, c.Line);
        EXPECT_NEAR(hit.Distance, c.Distance, 1e-5);
        EXPECT_NEAR(hit.T, c.T, 1e-9);
        hits.push_back(hit);
    }
    // The distances collected are 3, 5, 5, 1 and -1. The line at index 3 wins with 1, because the
    // -1 marks no hit and must not be taken as the smallest distance.
    EXPECT_EQ(NearestCursorLine(hits), 3);
    EXPECT_EQ(NearestCursorLine({{2, 0.5}, {2, 0.1}}), 0) << "ties keep the earlier line";
    EXPECT_EQ(NearestCursorLine({{-1, -1}, {-1, -1}}), -1);
    EXPECT_EQ(NearestCursorLine({}), -1);

    TVector2 q;
    // A quarter of the way from (2, 4) to (12, 24) adds 2.5 and 5, which gives (4.5, 9).
    ASSERT_TRUE(PointAlongLine({2, 4, 12, 24}, 0.25, q));
    EXPECT_DOUBLE_EQ(q.X, 4.5);
    EXPECT_DOUBLE_EQ(q.Y, 9);
    EXPECT_FALSE(PointAlongLine({2, 4, 2, 4}, 0.25, q));
}

// Oracle: the walk worked by hand (|absolute location - |s||, stop at the first that does
// not improve).
TEST(Study3DCursorTest, SliceLocationFallback) {
    using L = std::vector<std::optional<double>>;
    // With source 30 the differences run 30, 10, 10. The third does not improve, so the walk ends
    // with index 1 and never reaches the exact match at index 3. With source 14 the location -15
    // counts as 15, a difference of 1, and 5 is already worse, so index 0 stays.
    struct TCase {
        const char* Name;
        double Source;
        L Locations;
        // An index into the whole series, counting the images without a location, which is why the
        // fifth case expects 3. It is -1 when no image has one.
        int Expected;
    } const cases[] = {
        {"nearest in the middle", 5, {-15.0, 5.0, 25.0}, 1},
        {"absolute values", -5, {-15.0, 5.0, 25.0}, 1},
        {"first taken, later worse", 14, {-15.0, 5.0, 25.0}, 0},
        {"stops at the first that does not improve", 30, {0.0, 20.0, 40.0, 30.0}, 1},
        {"images without it passed over", 24, {std::nullopt, 5.0, std::nullopt, 25.0}, 3},
        {"none has it", 3, {std::nullopt, std::nullopt}, -1},
        {"empty series", 3, {}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(NearestSliceLocation(c.Source, c.Locations), c.Expected);
    }
}

// Oracle: the rule's three branches worked by hand.
TEST(StudyHistogramPlacementTest, RoomOnTheRightOnTheLeftOrNeither) {
    // The right side is tried first, then the left, and otherwise the histogram's right edge is
    // lined up with the pane's, over the image. The second case needs 100 + 400 + 300 + 3 = 803
    // and just fits.
    struct TCase {
        const char* Name;
        // The margin decides only whether a side has room and is not added to the position, so the
        // first case gives 500 and not 503. On the left the room must exceed width plus margin: a
        // pane at 303 is not beyond 303, so the result is 703 - 300 = 403.
        int WindowWidth, PaneLeft, PaneWidth, HistogramWidth, Margin, Expected;
    } const cases[] = {
        {"room on the right", 1000, 100, 400, 300, 3, 500},
        {"exactly room on the right", 803, 100, 400, 300, 3, 500},
        {"room on the left", 800, 400, 400, 300, 3, 100},
        {"left needs more than the margin", 800, 303, 400, 300, 3, 403},
        {"neither", 600, 100, 400, 300, 3, 200},
        {"margin of 30", 820, 100, 400, 300, 30, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(HistogramLeft(c.WindowWidth, c.PaneLeft, c.PaneWidth, c.HistogramWidth, c.Margin), c.Expected);
    }
}

// Oracle: the fixture's texts (make_study_files.py), the Study Date in the viewer's format.
TEST(StudySeriesMenuTest, OneEntryPerStudyAndSeries) {
    test::TViewerSettingsScope settings;
    // An empty folder name means the fixture files are not there, so the test stops before it
    // loads any.
    ASSERT_FALSE(test::StudyFolder().empty());
    auto a = test::StudyTable({"ax_1", "ax_2", "cor_1", "par_1"});
    auto c = test::StudyTable({"ct2_1", "ct2_2"});
    TPlmDMTable empty;
    // The empty table and the null pointer give no entry, yet they keep their places in the
    // numbering. The last table's Tag is therefore 3 although its entry is the second.
    const std::vector<TStudyMenuEntry> entries = SeriesMenuEntries({a.get(), &empty, nullptr, c.get()});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Caption, "01/12/2026,10:15:00,PA1#[CT]:ALPHA^ONE");
    EXPECT_EQ(entries[0].Tag, 0);
    // ax_1 and ax_2 belong to one series, so four files make three series entries.
    ASSERT_EQ(entries[0].Series.size(), 3u);
    const TSeriesMenuEntry expected[] = {
        {"1:Axial CHEST", 0, "1.2.826.0.1.3680043.10.2.1"},
        {"2:Coronal CHEST", 0, "1.2.826.0.1.3680043.10.2.2"},
        {"3:Parallel CHEST", 0, "1.2.826.0.1.3680043.10.2.3"},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[0].Series[size_t(i)].Caption, expected[i].Caption);
        EXPECT_EQ(entries[0].Series[size_t(i)].Tag, expected[i].Tag);
        EXPECT_EQ(entries[0].Series[size_t(i)].Hint, expected[i].Hint);
    }
    // The ampersand stays single in the entry's text. A Qt menu takes one as a shortcut mark, so
    // whoever fills a menu from these entries has to allow for it.
    EXPECT_EQ(entries[1].Caption, "03/12/2026,12:15:00,PC3#[CT]:CHARLIE&SONS^THREE");
    EXPECT_EQ(entries[1].Tag, 3);
    ASSERT_EQ(entries[1].Series.size(), 1u);
    EXPECT_EQ(entries[1].Series[0].Caption, "1:Head & Neck NECK");
    EXPECT_EQ(entries[1].Series[0].Tag, 3);
}

TEST(StudySeriesMenuTest, DataSetsWithoutSeriesUidAndManyStudies) {
    ASSERT_FALSE(test::StudyFolder().empty());
    auto bare = test::StudyTable({"bare_1"});
    // The same table a hundred times over: equal studies from different positions are not merged,
    // and each entry carries its own position as Tag.
    std::vector<TDicomDatasets*> tables(100, bare.get());
    const std::vector<TStudyMenuEntry> entries = SeriesMenuEntries(tables);
    ASSERT_EQ(entries.size(), 100u);
    EXPECT_EQ(entries[99].Tag, 99);
    ASSERT_EQ(entries[99].Series.size(), 1u);
    // A missing series UID leaves the hint empty but does not drop the series. The caption below
    // keeps its separating space even with nothing after it.
    EXPECT_EQ(entries[99].Series[0].Hint, "");
    EXPECT_EQ(entries[99].Series[0].Caption, "1:Bare ");
}

// Oracle: the selected flags set here.
TEST(StudySyncTest, TargetsAreOtherListsImagesWithTheSameSelectedFlag) {
    ASSERT_FALSE(test::StudyFolder().empty());
    auto own = test::StudyTable({"ax_1", "ax_2"});
    auto other = test::StudyTable({"cor_1", "cor_2", "cor_3"});
    auto third = test::StudyTable({"mr_1"});
    // Only the middle image of the second list is selected. Both images of the own list stay
    // unselected, so they would match the first call if their list were not skipped.
    other->GetItem(1)->Attributes->SetImageIsSelected0(true);
    std::vector<TDicomImage*> reached;
    ForEachSyncTarget({own.get(), other.get(), nullptr, third.get()}, own.get(), false,
                      [&](TDicomImage& image) { reached.push_back(&image); });
    // Targets come in the order of the lists and, within a list, in the order of its images. The
    // null list is passed over.
    const std::vector<TDicomImage*> unselected = {ImageOf(other->GetItem(0)->Attributes.get()),
                                                  ImageOf(other->GetItem(2)->Attributes.get()),
                                                  ImageOf(third->GetItem(0)->Attributes.get())};
    EXPECT_EQ(reached, unselected);
    reached.clear();
    ForEachSyncTarget({own.get(), other.get(), third.get()}, own.get(), true,
                      [&](TDicomImage& image) { reached.push_back(&image); });
    EXPECT_EQ(reached, std::vector<TDicomImage*>{ImageOf(other->GetItem(1)->Attributes.get())});
}

// Records the list operations in order.
class TRecordingList : public TReferenceLineList {
public:
    void ClearReferenceLines() override { Log.push_back("Clear"); }
    void RemoveReferenceLines() override { Log.push_back("Remove"); }
    void AddLocalizer(TDicomAttributes* a) override { Log.push_back("AddLocalizer " + Name(a)); }
    void ShowSeriesReferenceLines(TDicomAttributes* a, bool clearFirst) override {
        Log.push_back("ShowSeries " + Name(a) + (clearFirst ? " true" : " false"));
    }
    void ShowSeriesBoundaryReferenceLines(TDicomAttributes* a, bool clearFirst) override {
        Log.push_back("ShowSeriesBoundary " + Name(a) + (clearFirst ? " true" : " false"));
    }
    // Returns the same prepared line for any index, so the test can see what the caller does to it
    // afterwards.
    TDicomDrawObject* AddReferenceLine(int index, bool collect) override {
        Log.push_back("AddReferenceLine " + std::to_string(index) + (collect ? " true" : " false"));
        return Line;
    }
    // Compares addresses only. The three pointers must be set before use, because a null argument
    // would otherwise match an unset Pane and be logged as "pane".
    std::string Name(TDicomAttributes* a) const {
        return a == Pane ? "pane" : a == Other ? "other" : a == First ? "first" : a ? "?" : "none";
    }
    std::vector<std::string> Log;
    TDicomAttributes *Pane = nullptr, *Other = nullptr, *First = nullptr;
    TDicomDrawObject* Line = nullptr;
};

// Oracle: the operations each mode calls, in order.
TEST(StudyReferenceLinesTest, EachModeCallsItsListOperations) {
    // Empty attributes are enough here, since the recording list looks at their addresses and not
    // at their contents.
    TDicomAttributes pane, other, first;
    TDicomDatasets ct;
    TDicomImage* image = ImageOf(ct.AddFromFile(CtSmall)->Attributes.get());
    ASSERT_NE(image, nullptr);
    TDicomDrawObject* line = image->DrawObjects->AddNew(dkReferenceLine);
    // A label is set beforehand so that its removal can be seen after the loop.
    line->Label = "7";
    using V = std::vector<std::string>;
    struct TCase {
        const char* Name;
        TReferenceLineMode Mode;
        // With a value of 1 the current mode does nothing at all, not even a clear, while the
        // first-and-last mode still draws.
        int Leaves;
        bool HasOther;
        V Expected;
    } const cases[] = {
        {"hide", rlmHide, 2, true, {"Clear", "Remove"}},
        {"current", rlmCurrent, 2, true,
         {"Clear", "AddLocalizer other", "Remove", "ShowSeriesBoundary pane false", "AddReferenceLine 4 false"}},
        {"current without an image in the other grid", rlmCurrent, 2, false,
         {"Clear", "Remove", "ShowSeriesBoundary pane false", "AddReferenceLine 4 false"}},
        {"current with one grid", rlmCurrent, 1, true, {}},
        {"all", rlmAll, 2, true, {"Clear", "AddLocalizer first", "Remove", "ShowSeries pane false"}},
        {"first and last", rlmFirstAndLast, 1, true,
         {"Clear", "AddLocalizer first", "Remove", "ShowSeriesBoundary pane false"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TRecordingList list;
        list.Pane = &pane;
        list.Other = &other;
        list.First = &first;
        list.Line = line;
        // The 4 is the pane's image index and comes back in the expected "AddReferenceLine 4
        // false".
        DrawReferenceLines(c.Mode, list, {&pane, 4, c.Leaves, c.HasOther ? &other : nullptr, &first});
        EXPECT_EQ(list.Log, c.Expected);
    }
    EXPECT_EQ(line->Label, "") << "the current image's own line has no label";
}

// Oracle: the localizer's annotations after a real list draws (an axial image's line on a
// coronal one and back).
TEST(StudyReferenceLinesTest, DatasetsListDrawsOnTheLocalizer) {
    ASSERT_FALSE(test::StudyFolder().empty());
    auto table = test::StudyTable({"ax_1", "ax_2", "ax_3", "cor_1"});
    TDicomAttributes* coronal = table->GetItem(3)->Attributes.get();
    TDicomAttributes* axial = table->GetItem(1)->Attributes.get();
    TDatasetsReferenceLines list(*table);
    // Counts afresh on each call, and only reference lines, so other annotations on the coronal
    // image would not disturb the result.
    auto lines = [&] {
        int n = 0;
        TDicomDrawObjects& objects = *ImageOf(coronal)->DrawObjects;
        for (int i = 0; i < objects.GetCount(); ++i) n += objects.GetItem(i)->Kind == dkReferenceLine;
        return n;
    };
    DrawReferenceLines(rlmAll, list, {axial, 1, 2, nullptr, coronal});
    EXPECT_EQ(lines(), 3) << "every axial image cuts the coronal one";
    DrawReferenceLines(rlmFirstAndLast, list, {axial, 1, 2, nullptr, coronal});
    // Two lines and not five: the three from the previous mode were removed before the first and
    // last were drawn.
    EXPECT_EQ(lines(), 2);
    DrawReferenceLines(rlmHide, list, {axial, 1, 2, nullptr, coronal});
    EXPECT_EQ(lines(), 0);
    // The table holds four images, so index 99 is out of range and has to give null.
    EXPECT_EQ(list.AddReferenceLine(99, false), nullptr);
}

// Oracle: the localizers each list keeps, set here.
TEST(StudyReferenceLinesTest, ListsLetGoOfTheImagesOfAListThatGoes) {
    ASSERT_FALSE(test::StudyFolder().empty());
    auto going = test::StudyTable({"cor_1", "cor_2"});
    auto keeping = test::StudyTable(test::AxialFiles);
    auto other = test::StudyTable({"mr_1", "mr_2"});
    TDicomAttributes* coronal = going->GetItem(0)->Attributes.get();
    TDicomAttributes* mr = other->GetItem(0)->Attributes.get();
    TDatasetsReferenceLines lines(*keeping);
    // The localizer belongs to another list than the one drawing on it, so the keeping list now
    // refers to an image it does not own.
    DrawReferenceLines(rlmAll, lines, {keeping->GetItem(2)->Attributes.get(), 2, 2, nullptr, coronal});
    int drawn = 0;
    for (int i = 0; i < ImageOf(coronal)->DrawObjects->GetCount(); ++i)
        drawn += ImageOf(coronal)->DrawObjects->GetItem(i)->Kind == dkReferenceLine;
    ASSERT_EQ(drawn, 5);
    // This list has one of its own images as localizer, which must survive when a different list
    // goes.
    other->AddLocalizer(mr);

    // Has to run while the going list still exists, because it takes the drawn lines off that
    // list's images. The going list itself and a null may be among the lists passed.
    ForgetLocalizersOf(*going, {going.get(), nullptr, keeping.get(), other.get()});
    EXPECT_TRUE(keeping->GetLocalizers().empty());
    EXPECT_EQ(ImageOf(coronal)->DrawObjects->GetCount(), 0) << "its lines went while the image lived";
    EXPECT_EQ(other->GetLocalizers(), std::vector<TDicomAttributes*>{mr}) << "a list without its images keeps its own";
    going.reset();
    // Hiding after the list has gone goes through the localizers once more. There is no check to
    // follow: a pointer still kept to the coronal image would be used here after its end.
    DrawReferenceLines(rlmHide, lines, {});
}

} // namespace
} // namespace vistrel
