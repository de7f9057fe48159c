// The data-set list: series heads, events, selected-only mode, membership,
// series lookups, grid sizes, histograms and thumbnail layout. Oracle: the
// hand-worked examples in each table (series walks, grid growth, integer
// grey weights, thumbnail arithmetic).
#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_map>

#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_Selection.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/DCM32.h"
#include "tests/dataset/DatasetsTestSupport.h"

namespace vistrel::test {
namespace {

std::vector<int> HeadIndexes(TDicomDatasets& list) {
    std::vector<int> heads;
    for (int i = 0; i < list.GetSeriesCount(); ++i) heads.push_back(list.IndexOf(list.GetSeriesHead(i)));
    return heads;
}

struct THeadCase {
    std::vector<std::pair<std::string, int>> Series;  // Series Instance UID, Series Number
    std::vector<int> Heads;
    const char* Why;
};

TEST(DatasetsSeriesHeads, WalkTable) {
    // Oracle: the series walk done by hand (a UID change starts a series; without
    // UID a change of Series Number from the remembered one, initially 0).
    const THeadCase cases[] = {
        {{{"A", 1}, {"A", 1}, {"B", 2}}, {0, 2}, "two series"},
        {{{"A", 1}, {"A", 1}, {"B", 2}, {"A", 1}}, {0, 2, 3}, "a series met again starts again"},
        {{{"", 0}, {"", 0}, {"", 1}}, {2}, "numbers 0, 0, 1: the first two equal the initial 0"},
        {{{"", 5}, {"A", 5}, {"", 5}}, {0, 1}, "number remembered across a UID series"},
        {{{"", 0}, {"A", 0}, {"", 3}, {"", 3}, {"B", 3}}, {1, 2, 4}, "mixed"},
        {{}, {}, "empty list"},
    };
    for (const THeadCase& c : cases) {
        TDicomDatasets list;
        for (auto& [uid, number] : c.Series) list.Add(MakeDataset(uid, number, "CT", 0));
        EXPECT_EQ(HeadIndexes(list), c.Heads) << c.Why;
    }
}

TEST(DatasetsSeriesHeads, LookupsBySeries) {
    TDicomDatasets list;
    for (const char* uid : {"A", "A", "B", "A", ""}) list.Add(MakeDataset(uid, 1, "CT", 0));
    EXPECT_EQ(list.GetSeriesSize(0), 3);
    EXPECT_EQ(list.GetSeriesSize(2), 1);
    EXPECT_EQ(list.GetSeriesSize(9), 0);
    EXPECT_EQ(list.FirstIndexOfSeries("A"), 0);
    EXPECT_EQ(list.LastIndexOfSeries("A"), 3);
    EXPECT_EQ(list.FirstIndexOfSeries("Z"), -1);
    EXPECT_EQ(list.SeriesIndexOf(list.GetItem(2)), 1);
    EXPECT_EQ(list.SeriesHeadIndexOf(list.GetItem(3)), 0);
    EXPECT_EQ(list.CountInSeries(list.GetItem(4)), 1);
    EXPECT_EQ(list.GetSeriesHead(-1), nullptr);
    EXPECT_EQ(list.GetSeriesHead(7), nullptr);

    TDicomDatasets empty;
    auto loose = MakeDataset("", 0, "CT", 0);
    EXPECT_EQ(empty.CountInSeries(loose.get()), 0);
    // data sets without UID count together
    list.Add(MakeDataset("", 2, "CT", 0));
    EXPECT_EQ(list.CountInSeries(loose.get()), 2);

    // the sizes follow every change of the list, hidden data sets included
    TDicomDataset* a = list.GetItem(0);
    list.Insert(1, MakeDataset("A", 1, "CT", 0));
    EXPECT_EQ(list.CountInSeries(a), 4);
    std::unique_ptr<TDicomDataset> taken = list.Remove(list.GetItem(1));
    EXPECT_EQ(list.CountInSeries(a), 3);
    EXPECT_EQ(list.CountInSeries(taken.get()), 3);  // one outside the list: its series in it
    list.Delete(0);
    EXPECT_EQ(list.CountInSeries(list.GetItem(0)), 2);
    list.Add(MakeDataset("B", 1, "CT", 1, true));
    list.SetSelectedOnly(true);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.CountInSeries(list.GetItem(0)), 2);
    list.SetSelectedOnly(false);
    list.Clear();
    EXPECT_EQ(list.CountInSeries(taken.get()), 0);
    list.Add(std::move(taken));
    EXPECT_EQ(list.CountInSeries(list.GetItem(0)), 1);
}

TEST(DatasetsEvents, OrderOfEvents) {
    // Oracle: modality once for the first data set; a change on every Add,
    // Insert, Remove and Clear; a move is a change only.
    TDicomDatasets list;
    TEventLog log;
    log.Attach(list);
    list.Clear();
    EXPECT_TRUE(log.Lines.empty()) << "Clear on an empty list is silent";
    list.Add(MakeDataset("A", 1, "MR", 0));
    list.Add(MakeDataset("B", 2, "CT", 0));
    list.Insert(0, MakeDataset("C", 3, "US", 0));
    TDicomDataset* b = list.GetItem(2);
    list.Move(b, 0);
    std::unique_ptr<TDicomDataset> taken = list.Remove(b);
    list.Clear();
    const std::vector<std::string> expected = {"modality MR", "change", "add A", "change", "add B", "change",
                                               "add C", "change", "change", "change"};
    EXPECT_EQ(log.Lines, expected);
    EXPECT_EQ(list.Modality, "");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->Attributes->GetString(0x0020, 0x000E), "B");
}

TEST(DatasetsEvents, SeriesHeadsAreCurrentWhenTheChangeFires) {
    TDicomDatasets list;
    std::vector<int> seen;
    list.OnDatasetChange = [&](TObject*) { seen.push_back(list.GetSeriesCount()); };
    list.Add(MakeDataset("A", 1, "CT", 0));
    list.Add(MakeDataset("B", 1, "CT", 0));
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(DatasetsMembership, MoveKeepsOwnershipAndOrder) {
    TDicomDatasets list;
    for (const char* uid : {"A", "B", "C", "D"}) list.Add(MakeDataset(uid, 1, "CT", 0));
    int adds = 0;
    list.OnAddDataset = [&](TObject*, TDicomDataset*) { ++adds; };
    auto order = [&] {
        std::string s;
        for (int i = 0; i < list.GetCount(); ++i) s += list.GetItem(i)->Attributes->GetString(0x0020, 0x000E);
        return s;
    };
    list.Move(list.GetItem(3), 1);
    EXPECT_EQ(order(), "ADBC");
    list.Move(list.GetItem(0), 4);
    EXPECT_EQ(order(), "DBCA");
    list.Move(list.GetItem(1), 1);
    EXPECT_EQ(order(), "DBCA");
    EXPECT_EQ(adds, 0);
    EXPECT_EQ(HeadIndexes(list), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_THROW(list.Move(list.GetItem(0), 5), EListError);
    auto stranger = MakeDataset("X", 1, "CT", 0);
    EXPECT_EQ(list.Remove(stranger.get()), nullptr);
    EXPECT_FALSE(list.Add(nullptr));
    EXPECT_EQ(list.GetCount(), 4);
}

TEST(DatasetsMembership, InsertOutOfRangeRaises) {
    TDicomDatasets list;
    EXPECT_THROW(list.Insert(1, MakeDataset("A", 1, "CT", 0)), EListError);
    EXPECT_THROW(list.GetItem(0), EListError);
    list.Insert(0, MakeDataset("A", 1, "CT", 0));
    EXPECT_EQ(list.GetCount(), 1);
}

TEST(DatasetsMembership, LabelModeReachesTheImages) {
    RegisterDicomImageMaker();
    TDicomDatasets list;
    list.LabelMode = dlmNumberBottom;
    list.Add(MakeDataset("A", 1));
    list.Insert(0, MakeDataset("A", 1));
    list.Add(MakeDataset("A", 1, "SR", 0));  // no image: the mode is only stored
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list.GetItem(i)->GetLabelMode(), dlmNumberBottom) << i;
    TDicomImage& image = *ImageOf(list.GetItem(1)->Attributes.get());
    EXPECT_EQ(image.DrawObjects->GetLabelMode(), dlmNumberBottom);
    EXPECT_EQ(ImageOf(list.GetItem(0)->Attributes.get())->DrawObjects->GetLabelMode(), dlmNumberBottom);
    EXPECT_EQ(image.DrawObjects->AddNew(dkRuler)->LabelMode, dlmNumberBottom);
    // the data set's own setter reaches the objects already there
    list.GetItem(1)->SetLabelMode(dlmAnchor);
    EXPECT_EQ(image.DrawObjects->GetItem(0)->LabelMode, dlmAnchor);
    EXPECT_EQ(image.DrawObjects->GetLabelMode(), dlmAnchor);
    list.GetItem(2)->SetLabelMode(dlmLastPoint);
    EXPECT_EQ(list.GetItem(2)->GetLabelMode(), dlmLastPoint);
}

TEST(DatasetsSelectedOnly, VisibleDataSets) {
    // Oracle: HasSelectedImage = an image that is a key image or has more than
    // one frame; data sets without pixel data are never visible.
    TDicomDatasets list;
    list.Add(MakeDataset("A", 1, "CT", 1));                 // plain image
    list.Add(MakeDataset("A", 1, "SR", 0));                 // no pixel data
    list.Add(MakeDataset("B", 2, "CT", 3));                 // multi-frame, unmarked
    list.Add(MakeDataset("B", 2, "CT", 1, true));           // key image
    list.Add(MakeDataset("C", 3, "CT", 1));
    EXPECT_EQ(list.GetKeyImageCount(), 2);
    EXPECT_EQ(list.GetKeyImage(1), list.GetItem(3)->Attributes.get());
    EXPECT_EQ(list.GetKeyImage(2), nullptr);

    TDicomDataset* multi = list.GetItem(2);
    TDicomDataset* key = list.GetItem(3);
    // the multi-frame image shows only selected frames: one of three
    ImageOf(multi->Attributes.get())->FrameItem(1)->Selected = true;
    list.SetSelectedOnly(true);
    EXPECT_TRUE(ImageOf(list.ListItem(0)->Attributes.get())->SelectedFramesOnly);
    EXPECT_EQ(ImageOf(list.ListItem(1)->Attributes.get()), nullptr);
    EXPECT_EQ(ImageOf(multi->Attributes.get())->GetFrameCount(), 1);
    EXPECT_EQ(list.GetCount(), 1) << "the multi-frame image now counts one selected frame";
    EXPECT_EQ(list.GetItem(0), key);
    EXPECT_EQ(list.IndexOf(key), 0);
    EXPECT_EQ(list.IndexOf(list.ListItem(0)), -1);
    EXPECT_EQ(HeadIndexes(list), (std::vector<int>{0}));

    ImageOf(multi->Attributes.get())->FrameItem(2)->Selected = true;
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetItem(0), multi);
    EXPECT_EQ(list.GetItem(5), list.ListItem(0)) << "no such visible data set: entry 0";

    list.SetSelectedOnly(false);
    EXPECT_EQ(list.GetCount(), 5);
}

TEST(DatasetsSelectedOnly, NoMarkedDataSet) {
    TDicomDatasets list;
    list.SetSelectedOnly(true);
    EXPECT_THROW(list.GetItem(0), EListError) << "empty list";
    list.Add(MakeDataset("A", 1, "CT", 1));
    list.Add(MakeDataset("A", 1, "CT", 1));
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetItem(0), list.ListItem(0));
}

TEST(DatasetsSelectedOnly, DeleteFreesTheVisibleDataSet) {
    TDicomDatasets list;
    for (const char* uid : {"A", "B", "C", "D"})
        list.Add(MakeDataset(uid, 1, "CT", 1, std::string(uid) == "B" || std::string(uid) == "D"));
    list.SetSelectedOnly(true);
    ASSERT_EQ(list.GetCount(), 2);
    list.Delete(1);  // D
    list.SetSelectedOnly(false);
    std::string left;
    for (int i = 0; i < list.GetCount(); ++i) left += list.GetItem(i)->Attributes->GetString(0x0020, 0x000E);
    EXPECT_EQ(left, "ABC");
    EXPECT_EQ(HeadIndexes(list), (std::vector<int>{0, 1, 2})) << "heads follow the deletion";
}

TEST(DatasetsSelectedOnly, ReadingTheMarksOnAdd) {
    // Add returns the last of the four marks read from group 2809.
    TDicomDatasets list;
    auto marked = MakeDataset("A", 1, "CT", 1);
    marked->Attributes->SetInteger(0x2809, 0x001F, 1);
    marked->Attributes->SetInteger(0x2809, 0x001B, 1);
    EXPECT_TRUE(list.Add(std::move(marked)));
    EXPECT_FALSE(list.Add(MakeDataset("A", 1, "CT", 1)));
    EXPECT_EQ(list.GetSelectedCount(), 1);
    EXPECT_EQ(list.GetSelected(0), list.GetItem(0)->Attributes.get());
    EXPECT_EQ(list.GetSelected(1), nullptr);
}

TEST(DatasetsSelection, ImageIndexIsZero) {
    // the image-list index is 0 for a data set made, added to a list, or moved in it
    TDicomDatasets list;
    EXPECT_EQ(TDicomDataset().GetImageIndex(), 0);
    list.Add(MakeDataset("A", 1, "CT", 1));
    list.Add(MakeDataset("B", 2, "MR", 1));
    list.Move(list.ListItem(1), 0);
    for (int i = 0; i < list.ListCount(); ++i) EXPECT_EQ(list.ListItem(i)->GetImageIndex(), 0) << i;
}

TEST(DatasetsSelection, AutoGridSize) {
    // Oracle: the grid grows a row, then a column, until it holds count images.
    const struct {
        int Count, Rows, Columns;
    } cases[] = {{-3, 1, 1}, {0, 1, 1}, {1, 1, 1}, {2, 2, 1}, {3, 2, 2}, {4, 2, 2}, {5, 3, 2},
                 {7, 3, 3}, {10, 4, 3}, {12, 4, 3}, {13, 4, 4}, {17, 5, 4}};
    for (auto& c : cases) {
        int rows = 0, columns = 0;
        AutoGridSize(c.Count, rows, columns);
        EXPECT_EQ(rows, c.Rows) << c.Count;
        EXPECT_EQ(columns, c.Columns) << c.Count;
    }
}

TEST(DatasetsSelection, BitmapHistogram) {
    // Oracle: grey = (21 R + 71 G + 7 B) div 100 worked by hand.
    const struct {
        TColor32 Pixel;
        int Gray;
    } cases[] = {{clWhite32, 252}, {clBlack32, 0}, {Color32(255, 0, 0), 53}, {Color32(0, 255, 0), 181},
                 {Color32(0, 0, 255), 17}, {Color32(10, 20, 30), 18}};
    for (auto& c : cases) {
        TPlmBitmap32 bitmap(3, 2);
        bitmap.Clear(c.Pixel);
        TBitmapHistogram h;
        h.fill({7, 7, 7, 7});
        BitmapHistogram(bitmap, h);
        EXPECT_EQ(h[RedComponent(c.Pixel)].Red, 6u);
        EXPECT_EQ(h[GreenComponent(c.Pixel)].Green, 6u);
        EXPECT_EQ(h[BlueComponent(c.Pixel)].Blue, 6u);
        EXPECT_EQ(h[c.Gray].Gray, 6u);
        uint64_t total = 0;
        for (auto& e : h) total += e.Red + e.Green + e.Blue + e.Gray;
        EXPECT_EQ(total, 24u) << "every other counter is zero";
    }
}

TEST(DatasetsThumbnail, Layout) {
    // Oracle: the box is the rectangle less 2 pixels right and bottom; the
    // picture keeps its aspect, centred, sizes truncated.
    const struct {
        int Width, Height;
        TRect Rect, Expected;
    } cases[] = {
        {1024, 512, {0, 0, 130, 130}, {0, 32, 128, 96}},
        {512, 1024, {10, 20, 140, 150}, {42, 20, 106, 148}},
        {300, 300, {0, 0, 102, 102}, {0, 0, 100, 100}},
        {100, 300, {0, 0, 102, 62}, {40, 0, 60, 60}},
        {0, 300, {0, 0, 102, 62}, {0, 0, 0, 0}},
        {300, 300, {0, 0, 2, 2}, {0, 0, 0, 0}},
    };
    for (auto& c : cases) {
        const TRect r = ThumbnailPlacement(c.Width, c.Height, c.Rect);
        EXPECT_EQ(r.Left, c.Expected.Left);
        EXPECT_EQ(r.Top, c.Expected.Top);
        EXPECT_EQ(r.Right, c.Expected.Right);
        EXPECT_EQ(r.Bottom, c.Expected.Bottom);
    }
    const struct {
        int Width, Height, NewWidth, NewHeight;
    } sizes[] = {{2048, 1024, 1024, 512}, {100, 3000, 34, 1024}, {1024, 1024, 1024, 1024},
                 {1, 5000, 1, 1024}, {800, 600, 800, 600}, {0, 0, 0, 0}};
    for (auto& s : sizes) {
        int w = -1, h = -1;
        ThumbnailSourceSize(s.Width, s.Height, w, h);
        EXPECT_EQ(w, s.NewWidth) << s.Width << "x" << s.Height;
        EXPECT_EQ(h, s.NewHeight) << s.Width << "x" << s.Height;
    }
}

// An 8-bit image whose left half is black and right half white.
std::unique_ptr<TDicomDataset> HalfWhite(int columns, int rows) {
    auto d = MakeDataset("A", 1, "OT", 0);
    TDicomAttributes& a = *d->Attributes;
    a.SetInteger(0x0028, 0x0010, rows);
    a.SetInteger(0x0028, 0x0011, columns);
    a.SetInteger(0x0028, 0x0100, 8);
    a.SetInteger(0x0028, 0x0101, 8);
    a.SetInteger(0x0028, 0x0002, 1);
    a.SetString(0x0028, 0x0004, "MONOCHROME2");
    a.SetString(0x0028, 0x1050, "128");
    a.SetString(0x0028, 0x1051, "256");
    std::vector<uint8_t> pixels(size_t(columns) * size_t(rows));
    for (int y = 0; y < rows; ++y)
        for (int x = columns / 2; x < columns; ++x) pixels[size_t(y) * size_t(columns) + size_t(x)] = 255;
    a.FindOrAdd(0x7FE0, 0x0010)->AddValue(std::make_unique<TDicomImageData>(tsEL, std::move(pixels)));
    return d;
}

TEST(DatasetsThumbnail, DrawsTheImageScaledAndCentred) {
    // Oracle: a 2048 x 1024 image in a 130 x 130 rectangle covers (0,32)-(128,96);
    // left half dark, right half bright; nothing else changes.
    TDicomDatasets list;
    list.Add(HalfWhite(2048, 1024));
    list.Add(MakeDataset("B", 2, "SR", 0));
    TBitmap canvas(130, 130);
    const TColor32 mark = Color32(10, 200, 30);
    canvas.Canvas().Brush.Color = mark;
    canvas.Canvas().FillRect({0, 0, 130, 130});
    list.DrawThumbnail(canvas.Canvas(), {0, 0, 130, 130}, false, 0);
    for (int y = 0; y < 130; ++y)
        for (int x = 0; x < 130; ++x) {
            const bool inside = x < 128 && y >= 32 && y < 96;
            const TColor32 c = canvas.GetPixel(x, y) & 0xFFFFFF;
            if (!inside)
                ASSERT_EQ(c, mark & 0xFFFFFF) << x << "," << y;
            else if (x < 64)
                ASSERT_LT(RedComponent(c), 16) << x << "," << y;
            else
                ASSERT_GT(RedComponent(c), 239) << x << "," << y;
        }
    // no pixel data, or no key image: nothing drawn
    TBitmap untouched(40, 40);
    untouched.Canvas().Brush.Color = mark;
    untouched.Canvas().FillRect({0, 0, 40, 40});
    list.DrawThumbnail(untouched.Canvas(), {0, 0, 40, 40}, false, 1);
    list.DrawThumbnail(untouched.Canvas(), {0, 0, 40, 40}, true, 0);
    list.Add(HalfWhite(0, 0));
    list.DrawThumbnail(untouched.Canvas(), {0, 0, 40, 40}, false, 2);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(untouched.GetPixel(x, y) & 0xFFFFFF, mark & 0xFFFFFF);
}

} // namespace
} // namespace vistrel::test

namespace vistrel::test {
namespace {

// The hand-over sorts the list before every Add (or inserts in place after
// the sort). Oracle: after each sort the list is the stable sort of
// everything added so far in arrival order (the library's comparison), its
// heads the series walk of that order done here, and one change reaches
// observers per sort, per Add and per Insert.
struct THandOverItem {
    const char* SeriesUID;
    int SeriesNumber, Instance;
    const char* SOPInstanceUID;
    bool KeyImage = false;
};

struct TChangeCounter : TDicomDatasetsObserver {
    int Changes = 0;
    std::vector<TDicomDataset*> HeadsSeen;
    void DatasetsDestroying(TDicomDatasets&) override {}
    void DatasetsChanged(TDicomDatasets& list) override {
        ++Changes;
        HeadsSeen.clear();
        for (int i = 0; i < list.GetSeriesCount(); ++i) HeadsSeen.push_back(list.GetSeriesHead(i));
    }
};

std::vector<TDicomDataset*> WalkHeads(const std::vector<TDicomDataset*>& order) {
    std::vector<TDicomDataset*> heads;
    std::string uid;
    int number = 0;
    for (TDicomDataset* d : order) {
        const std::string series = d->Attributes->GetString(0x0020, 0x000E);
        const int n = d->Attributes->GetInteger(0x0020, 0x0011);
        if (!series.empty()) {
            if (series == uid) continue;
            uid = series;
        } else {
            if (n == number) continue;
            number = n;
        }
        heads.push_back(d);
    }
    return heads;
}

std::vector<TDicomDataset*> StableSorted(std::vector<TDicomDataset*> arrived) {
    std::stable_sort(arrived.begin(), arrived.end(),
                     [](TDicomDataset* a, TDicomDataset* b) { return DatasetLess(*a, *b, soInstanceNumber); });
    return arrived;
}

TEST(DatasetsHandOver, SortBeforeEachAddMatchesAWholeStableSort) {
    using V = std::vector<THandOverItem>;
    const struct {
        V Items;
        const char* Why;
    } cases[] = {
        {{{"A", 1, 1, "1"}, {"A", 1, 2, "2"}, {"A", 1, 3, "3"}, {"A", 1, 4, "4"}}, "in order"},
        {{{"A", 1, 4, "4"}, {"A", 1, 3, "3"}, {"A", 1, 2, "2"}, {"A", 1, 1, "1"}}, "reversed"},
        {{{"B", 2, 3, "b3"}, {"A", 1, 2, "a2"}, {"B", 2, 1, "b1"}, {"A", 1, 3, "a3"}, {"A", 1, 1, "a1"},
          {"B", 2, 2, "b2"}, {"C", 3, 1, "c1"}, {"A", 1, 4, "a4"}},
         "three series scrambled"},
        {{{"A", 1, 2, ""}, {"B", 1, 1, ""}, {"A", 1, 1, ""}, {"B", 1, 2, ""}, {"A", 1, 3, ""}, {"B", 1, 3, ""}},
         "two UIDs under one number interleave: every entry a head"},
        {{{"A", 1, 5, "x"}, {"A", 1, 5, "x"}, {"A", 1, 5, "x"}, {"A", 1, 1, "x"}, {"A", 1, 5, "x"}},
         "equal keys keep their arrival order"},
        {{{"A", 1, 2, "2"}, {"", 7, 1, "u1"}, {"A", 1, 1, "1"}, {"", 7, 0, "u0"}, {"B", 9, 1, "b"}, {"", 0, 3, "u3"}},
         "entries without a series UID"},
        {{{"A", 2, 1, "a"}, {"B", 1, 1, "b"}, {"A", 2, 0, "c"}, {"B", 1, 5, "d"}, {"C", 2, 9, "e"}, {"C", 0, 1, "f"}},
         "series numbers and UIDs disagree"},
    };
    for (const auto& c : cases) {
        for (auto [selectedOnly, inPlace] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
            SCOPED_TRACE(std::string(c.Why) + (selectedOnly ? ", selected only" : "") +
                         (inPlace ? ", inserted in place" : ", appended"));
            TDicomDatasets list;
            TChangeCounter counter;
            list.AddObserver(counter);
            if (selectedOnly) list.SetSelectedOnly(true);
            std::vector<TDicomDataset*> arrived;
            auto check = [&](int changes) {
                const std::vector<TDicomDataset*> expected = StableSorted(arrived);
                std::vector<TDicomDataset*> got;
                for (int i = 0; i < list.ListCount(); ++i) got.push_back(list.ListItem(i));
                EXPECT_EQ(got, expected);
                if (!selectedOnly) {
                    EXPECT_EQ(counter.HeadsSeen, WalkHeads(expected));
                }
                EXPECT_EQ(counter.Changes, changes);
            };
            int changes = counter.Changes;  // SetSelectedOnly is a change too
            for (size_t i = 0; i < c.Items.size(); ++i) {
                const THandOverItem& item = c.Items[i];
                list.SortBy(soInstanceNumber);
                check(++changes);
                TDatasetSpec specifier;
                specifier.SeriesUID = item.SeriesUID;
                specifier.SeriesNumber = item.SeriesNumber;
                specifier.SOPInstanceUID = item.SOPInstanceUID;
                specifier.Frames = 0;
                specifier.KeyImage = selectedOnly && i % 2 == 0;
                auto d = MakeDataset(specifier);
                d->Attributes->SetInteger(0x0020, 0x0013, item.Instance);
                arrived.push_back(d.get());
                if (inPlace) {
                    // as the main window hands it over: in its place at once
                    const int at = list.SortedInsertIndex(*d, soInstanceNumber);
                    list.Insert(at, std::move(d));
                    check(++changes);
                } else {
                    list.Add(std::move(d));
                    ++changes;
                }
                if (i == 2) {
                    // another order in between: the next hand-over sorts the whole list again
                    list.SortBy(soSliceLocationDescending);
                    ++changes;
                }
            }
            list.SortBy(soInstanceNumber);
            check(++changes);
            if (selectedOnly) {
                list.SetSelectedOnly(false);
                EXPECT_EQ(counter.HeadsSeen, WalkHeads(StableSorted(arrived)));
            }
            list.RemoveObserver(counter);
        }
    }
}

// The keys the list keeps for its binary search. Oracle: a whole stable sort of the
// data sets as they arrived, and a walk of it for the series heads.
TEST(DatasetsHandOver, KeptKeysFollowStudiesAndDataSetsPutBack) {
    struct TItem {
        const char *Study, *Series;
        int Instance;
        const char* SOPInstanceUID;
    };
    // one series UID in two studies, under one series number
    const TItem items[] = {{"2.1", "A", 2, "4"}, {"2.0", "A", 1, "1"}, {"2.1", "A", 1, "3"},
                           {"2.0", "A", 2, "2"}, {"2.0", "B", 1, "5"}, {"2.1", "A", 3, "6"}};
    TDicomDatasets list;
    std::vector<TDicomDataset*> arrived;
    auto handOver = [&](std::unique_ptr<TDicomDataset> d) {
        list.SortBy(soInstanceNumber);
        const int at = list.SortedInsertIndex(*d, soInstanceNumber);
        list.Insert(at, std::move(d));
    };
    auto check = [&] {
        const std::vector<TDicomDataset*> expected = StableSorted(arrived);
        std::vector<TDicomDataset*> got, heads;
        for (int i = 0; i < list.ListCount(); ++i) got.push_back(list.ListItem(i));
        for (int i = 0; i < list.GetSeriesCount(); ++i) heads.push_back(list.GetSeriesHead(i));
        EXPECT_EQ(got, expected);
        EXPECT_EQ(heads, WalkHeads(expected));
    };
    for (const TItem& item : items) {
        TDatasetSpec specifier;
        specifier.SeriesUID = item.Series;
        specifier.SeriesNumber = 1;
        specifier.SOPInstanceUID = item.SOPInstanceUID;
        specifier.Frames = 0;
        auto d = MakeDataset(specifier);
        d->Attributes->SetString(0x0020, 0x000D, item.Study);
        d->Attributes->SetInteger(0x0020, 0x0013, item.Instance);
        arrived.push_back(d.get());
        handOver(std::move(d));
        check();
    }
    ASSERT_EQ(list.GetSeriesCount(), 3);
    // taken out, renumbered and handed over again: placed by its new number
    for (int instance : {0, 9}) {
        SCOPED_TRACE(instance);
        std::unique_ptr<TDicomDataset> back = list.Remove(list.ListItem(2));
        ASSERT_NE(back, nullptr);
        back->Attributes->SetInteger(0x0020, 0x0013, instance);
        handOver(std::move(back));
        check();
    }
}

} // namespace
} // namespace vistrel::test

namespace vistrel::test {
namespace {

// Long lists, long enough to be kept in several blocks: after every hand-over the
// list is the stable sort of what arrived, by keys read once per data set, and the
// indexes callers see (ListItem, GetItem, IndexOf, key images) follow that order.
// Oracle: a plain vector kept in order by inserting each arrival after its equals,
// checked now and then against a whole stable sort of the arrivals.
TEST(DatasetsHandOver, LongListsKeepTheStableOrderAndIndexes) {
    const struct {
        TDatasetSortOrder Order;
        bool InPlace, UidLess, TwoStudies;
        const char* Why;
    } cases[] = {
        {soInstanceNumber, false, false, false, "instance order, appended and sorted"},
        {soInstanceNumber, true, false, false, "instance order, inserted in place"},
        {soSliceLocationAscending, false, false, false, "slice order (some lack it), appended and sorted"},
        {soSliceLocationAscending, true, false, false, "slice order (some lack it), inserted in place"},
        {soSliceLocationDescending, false, true, false, "slice order descending, entries without series UIDs"},
        {soSliceLocationDescending, true, false, false, "slice order descending, inserted in place"},
        {soContentTime, false, false, false, "content time (some lack the date or a time), appended and sorted"},
        {soContentTime, true, false, false, "content time (some lack the date or a time), inserted in place"},
        {soAcquisitionTime, false, false, false, "acquisition time, appended and sorted"},
        {soAcquisitionTime, true, false, false, "acquisition time, inserted in place"},
        {soInstanceNumber, true, true, false, "instance order, entries without series UIDs, inserted in place"},
        {soInstanceNumber, true, false, true, "series UIDs shared by two studies: the UID texts decide"},
        {soContentTime, false, false, true, "content time, series UIDs shared by two studies, appended"},
    };
    constexpr int n = 1300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        TDicomDatasets list;
        list.SetAutoShowReffrenceLine(false);
        std::vector<TDicomDataset*> arrived, expected;
        std::unordered_map<TDicomDataset*, TSortKeys> keys;
        auto less = [&](TDicomDataset* a, TDicomDataset* b) { return SortKeysLess(keys.at(a), keys.at(b)); };
        auto handOver = [&](std::unique_ptr<TDicomDataset> d) {
            TDicomDataset* p = d.get();
            keys[p] = SortKeysOf(*p, c.Order);
            list.SortBy(c.Order);
            if (c.InPlace) {
                const int place = list.SortedInsertIndex(*d, c.Order);
                list.Insert(place, std::move(d));
            } else {
                list.Add(std::move(d));
            }
            list.SortBy(c.Order);
            const auto at = std::upper_bound(expected.begin(), expected.end(), p, less);
            const int index = int(at - expected.begin());
            expected.insert(at, p);
            ASSERT_EQ(list.IndexOf(p), index);
            ASSERT_EQ(list.GetItem(index), p);
        };
        auto checkWhole = [&] {
            std::vector<TDicomDataset*> got, sorted = arrived;
            std::stable_sort(sorted.begin(), sorted.end(), less);
            for (int i = 0; i < list.GetCount(); ++i) got.push_back(list.GetItem(i));
            ASSERT_EQ(got, expected);
            ASSERT_EQ(sorted, expected);
            // every entry found where it stands, also inside runs of equal keys
            for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(list.IndexOf(expected[i]), int(i)) << i;
            std::vector<TDicomDataset*> heads;
            for (int i = 0; i < list.GetSeriesCount(); ++i) heads.push_back(list.GetSeriesHead(i));
            ASSERT_EQ(heads, WalkHeads(expected));
        };
        for (int i = 0; i < n; ++i) {
            const int s = int((uint64_t(i) * 7919u) % uint64_t(n));
            // equal keys everywhere: 5 series, instances and slice positions shared,
            // every 11th without an instance number, every 3rd without a slice position;
            // the ones with an image are key images
            TDatasetSpec specifier;
            std::string studyUID;
            if (!c.UidLess || s % 5 != 4) specifier.SeriesUID = "1.2.3." + std::to_string(s % 5);
            // the same series UIDs and numbers in two studies
            if (c.TwoStudies) studyUID = "1.2.9." + std::to_string(s % 2);
            specifier.SeriesNumber = s % 5 == 3 ? 0 : s % 5;
            specifier.SOPInstanceUID = "1.9." + std::to_string(s % 17);
            specifier.Frames = s % 3 == 1 ? 1 : 0;
            specifier.KeyImage = s % 3 == 1;
            auto d = MakeDataset(specifier);
            TDicomAttributes& a = *d->Attributes;
            a.ReadSelectionFlags();  // Insert does not read them
            if (s % 11 != 0) a.SetInteger(0x0020, 0x0013, s / 7);
            if (s % 3 != 0) a.SetString(0x0020, 0x1041, std::to_string(s % 13 - 6));
            if (!studyUID.empty()) a.SetString(0x0020, 0x000D, studyUID);
            // dates and times, alike in many, absent in some
            if (s % 4 != 0) a.FindOrAdd(0x0008, 0x0022)->AddDateTime(43831 + s % 3);
            if (s % 5 != 0) a.FindOrAdd(0x0008, 0x0032)->AddTime((s % 7) / 24.0);
            if (s % 6 != 0) a.FindOrAdd(0x0008, 0x0033)->AddTime((s % 9) / 48.0);
            arrived.push_back(d.get());
            ASSERT_NO_FATAL_FAILURE(handOver(std::move(d)));
            if (i % 97 == 0) {
                ASSERT_NO_FATAL_FAILURE(checkWhole());
            }
            if (i % 211 == 210) {
                // one taken out, renumbered and handed over again; one freed
                TDicomDataset* back = expected[size_t(i) % expected.size()];
                std::unique_ptr<TDicomDataset> taken = list.Remove(back);
                ASSERT_EQ(taken.get(), back);
                expected.erase(std::find(expected.begin(), expected.end(), back));
                arrived.erase(std::find(arrived.begin(), arrived.end(), back));
                taken->Attributes->SetInteger(0x0020, 0x0013, i);
                arrived.push_back(back);
                ASSERT_NO_FATAL_FAILURE(handOver(std::move(taken)));
                const int gone = (i * 31) % list.GetCount();
                TDicomDataset* freed = list.GetItem(gone);
                expected.erase(expected.begin() + gone);
                arrived.erase(std::find(arrived.begin(), arrived.end(), freed));
                keys.erase(freed);
                list.Delete(gone);
                ASSERT_NO_FATAL_FAILURE(checkWhole());
            }
        }
        ASSERT_NO_FATAL_FAILURE(checkWhole());
        // key images: the visible ones are the marked ones, in list order
        std::vector<TDicomDataset*> marked;
        for (TDicomDataset* d : expected)
            if (d->Attributes->GetInteger(0x2809, 0x001D) == 1) marked.push_back(d);
        list.SetSelectedOnly(true);
        ASSERT_EQ(list.GetCount(), int(marked.size()));
        for (size_t i = 0; i < marked.size(); i += 13) {
            EXPECT_EQ(list.GetItem(int(i)), marked[i]);
            EXPECT_EQ(list.IndexOf(marked[i]), int(i));
        }
        list.SetSelectedOnly(false);
        for (size_t i = 0; i < marked.size(); i += 13) EXPECT_EQ(list.GetKeyImage(int(i)), marked[i]->Attributes.get());
        // another order and back: whole stable sorts of the list as it stands
        list.SortBy(c.Order == soInstanceNumber ? soSliceLocationAscending : soInstanceNumber);
        std::vector<TDicomDataset*> between;
        for (int i = 0; i < list.ListCount(); ++i) between.push_back(list.ListItem(i));
        std::stable_sort(between.begin(), between.end(), less);
        list.SortBy(c.Order);
        for (int i = 0; i < list.ListCount(); ++i) ASSERT_EQ(list.ListItem(i), between[size_t(i)]) << i;
    }
}

} // namespace
} // namespace vistrel::test

namespace vistrel::test {
namespace {

// Arrivals that always land at the same edge of the list's blocks: at the first
// slot of the first block (which splits there), at the end, at both ends by turns,
// and at the ends of runs of equal keys that span several blocks; now and then the
// place of every entry's keys is asked too. Oracle: a whole stable sort of the
// arrivals by their keys (its upper bounds), and a walk of it for the series heads.
TEST(DatasetsHandOver, InsertsAtTheEdgesOfBlocks) {
    const struct {
        // the series (0 or 1) and instance number of arrival i of n
        int (*Series)(int i, int n);
        int (*Instance)(int i, int n);
        const char* Why;
    } cases[] = {
        {[](int, int) { return 0; }, [](int i, int n) { return n - i; }, "each sorts first"},
        {[](int, int) { return 0; }, [](int i, int) { return i; }, "each sorts last"},
        {[](int, int) { return 0; }, [](int i, int n) { return i % 2 ? n + i : n - i; }, "first and last by turns"},
        {[](int, int) { return 0; }, [](int i, int) { return i % 3; }, "three runs of equal keys, each after its equals"},
        {[](int, int) { return 0; }, [](int, int) { return 7; }, "all keys equal"},
        {[](int i, int) { return i % 2; }, [](int i, int n) { return n - i / 2; }, "two series, each sorts first in its own"},
    };
    constexpr int n = 700;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        TDicomDatasets list;
        list.SetAutoShowReffrenceLine(false);
        std::vector<TDicomDataset*> arrived;
        std::unordered_map<TDicomDataset*, TSortKeys> keys;
        auto less = [&](TDicomDataset* a, TDicomDataset* b) { return SortKeysLess(keys.at(a), keys.at(b)); };
        for (int i = 0; i < n; ++i) {
            TDatasetSpec specifier;
            const int series = c.Series(i, n);
            specifier.SeriesUID = series ? "1.2.3.2" : "1.2.3.1";
            specifier.SeriesNumber = 1;  // the UIDs keep the two apart
            specifier.SOPInstanceUID = "1.9";
            specifier.Frames = 0;
            auto d = MakeDataset(specifier);
            d->Attributes->SetInteger(0x0020, 0x0013, c.Instance(i, n));
            TDicomDataset* p = d.get();
            keys[p] = SortKeysOf(*p, soInstanceNumber);
            arrived.push_back(p);
            list.SortBy(soInstanceNumber);
            const int at = list.SortedInsertIndex(*d, soInstanceNumber);
            list.Insert(at, std::move(d));
            std::vector<TDicomDataset*> expected = arrived, got;
            std::stable_sort(expected.begin(), expected.end(), less);
            ASSERT_EQ(at, int(std::find(expected.begin(), expected.end(), p) - expected.begin())) << i;
            if (i % 50 != 49 && i != n - 1) continue;
            for (int k = 0; k < list.ListCount(); ++k) got.push_back(list.ListItem(k));
            ASSERT_EQ(got, expected) << i;
            // the place of another with the same keys: after every equal, whichever block that
            // ends in (from the last, so that no search has met the blocks' first keys before)
            for (size_t k = expected.size(); k-- > 0;) {
                const auto after = std::upper_bound(expected.begin(), expected.end(), expected[k], less);
                ASSERT_EQ(list.SortedInsertIndex(*expected[k], soInstanceNumber), int(after - expected.begin()))
                    << i << " " << k;
            }
            for (size_t k = 0; k < expected.size(); ++k) ASSERT_EQ(list.IndexOf(expected[k]), int(k)) << i << " " << k;
            std::vector<TDicomDataset*> heads;
            for (int k = 0; k < list.GetSeriesCount(); ++k) heads.push_back(list.GetSeriesHead(k));
            ASSERT_EQ(heads, WalkHeads(expected)) << i;
        }
    }
}

} // namespace
} // namespace vistrel::test
