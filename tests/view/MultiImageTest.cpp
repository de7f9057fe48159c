// The thumbnail strip: cell geometry, scrolling, thumbnails against vistrel-render and numpy,
// captions through the recording text sink, double click, item mode, print-mode editing,
// the drag source and bad input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_Selection.h"
#include "dicom/view/DCMMultiImage.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "platform/graphics/Fonts.h"
#include "tests/view/ViewTestUtil.h"

namespace vistrel {
namespace {

const char* const kNames[] = {"a1", "a2", "a3", "b1", "b2"};

// The two-series list of make_strip_files.py, each file also rendered by vistrel-render.
class StripFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterDicomImageMaker();
        dir = new test::TTempDir;
        ASSERT_EQ(test::Run(test::Python() + " " + test::SourceFile("tests/view/make_strip_files.py") + " " +
                            dir->File("")),
                  0);
        for (const char* n : kNames)
            ASSERT_EQ(test::Run(std::string(VISTREL_BINARY_DIR) + "/bin/vistrel-render " + File(n) + " 0 " +
                                dir->File(std::string(n) + ".bmp")),
                      0);
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static std::string File(const std::string& name) { return dir->File(name + ".dcm"); }

    void SetUp() override {
        for (const char* n : kNames) ASSERT_NE(list.AddFromFile(File(n)), nullptr);
        ASSERT_EQ(list.GetSeriesCount(), 2);
        strip.Buffer().SetTextSink(&texts);
        strip.SetBarWidth(16);
        strip.Color = 0xFF102030;
    }
    // Three green polylines across image rows first .. first + 2 of a data set's image.
    void Band(int item, int first) {
        TDicomImage* image = ImageOf(list.GetItem(item)->Attributes.get());
        ASSERT_NE(image, nullptr);
        for (int row = first; row < first + 3; ++row) {
            TDicomDrawObject* line = image->DrawObjects->AddNew(dkPolyline);
            line->AddPoint(0, float(row));
            line->AddPoint(float(image->Columns - 1), float(row));
            line->Color = clGreen32;
        }
    }

    // Paints and returns the strip's buffer.
    const TPlmBitmap32& Paint() {
        texts.Clear();
        strip.Invalidate();
        strip.PaintWindow();
        return strip.Buffer();
    }
    const TTextRecord* Text(const std::string& text) const {
        for (const auto& r : texts.Records)
            if (r.Text == text) return &r;
        return nullptr;
    }
    bool InText(int x, int y) const {
        for (const auto& r : texts.Records)
            if (x >= r.X - 2 && x < r.X + r.Width + 2 && y >= r.Y && y < r.Y + r.Height) return true;
        return false;
    }
    // Compares the cell's thumbnail with fit_oracle.py's placement of the rendered file;
    // pixels under texts and in the skip rectangle are left out. The placed rectangle.
    TRect ExpectThumbnail(const TPlmBitmap32& buffer, const std::string& name, const TRect& cell, TRect skip = {}) {
        const std::string txt = dir->File(name + ".txt"), raw = dir->File(name + ".raw");
        EXPECT_EQ(test::Run(test::Python() + " " + test::SourceFile("tests/view/fit_oracle.py") + " " +
                            dir->File(name + ".bmp") + " " + std::to_string(cell.Left) + " " +
                            std::to_string(cell.Top) + " " + std::to_string(cell.Width()) + " " +
                            std::to_string(cell.Height()) + " " + txt + " " + raw),
                  0);
        std::istringstream in(test::ReadText(txt));
        TRect r;
        int w = 0, h = 0;
        in >> r.Left >> r.Top >> w >> h;
        r.Right = r.Left + w;
        r.Bottom = r.Top + h;
        const TPlmBitmap32 expect = test::ReadRaw32(raw, w, h);
        int compared = 0, wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int bx = r.Left + x, by = r.Top + y;
                if (InText(bx, by) || skip.Contains(bx, by)) continue;
                ++compared;
                if (buffer.GetPixel(bx, by) != expect.GetPixel(x, y) && wrong++ < 3)
                    ADD_FAILURE() << name << " at " << bx << "," << by;
            }
        EXPECT_GT(compared, w * h / 2) << name;
        EXPECT_EQ(wrong, 0) << name;
        return r;
    }

    static inline test::TTempDir* dir = nullptr;
    TDicomDatasets list;
    TDCMMultiImage strip;
    TRecordingTextSink texts;
    TScriptedUiServices ui;
    TUiServicesScope scope{ui};
};

// ---------------------------------------------------------------- geometry

// Oracle: the cell rules worked by hand (viewport = client less the bar; cell i at
// (i mod Row, i div Row); AutoGrid from the control's sides).
TEST(MultiImageGeometry, CellsViewportAndPress) {
    struct Case {
        int w, h, bar;
        bool autoGrid;
        int row, column;  // set after the size when not AutoGrid
        int expRow, expColumn, viewW, cellW, cellH;
        int pressX, pressY, expCell;
    } cases[] = {
        {600, 100, 0, true, 0, 0, 6, 1, 583, 97, 100, 200, 50, 2},  // the system bar of 17 px
        {100, 600, 0, true, 0, 0, 1, 6, 83, 83, 100, 10, 250, 2},
        {600, 100, 20, true, 0, 0, 6, 1, 580, 96, 100, 575, 99, 5},
        {600, 100, 20, true, 0, 0, 6, 1, 580, 96, 100, 577, 0, -1},  // beyond the last whole cell
        {300, 200, 16, false, 2, 2, 2, 2, 284, 142, 100, 150, 150, 3},
        {300, 200, 16, false, 0, 2, 0, 2, 284, 0, 0, 10, 10, -1},  // Row 0: no cells
        {300, 200, 16, false, 2, 0, 2, 0, 284, 0, 0, 10, 10, -1},
        {10, 200, 16, false, 2, 2, 2, 2, 0, 0, 100, 1, 1, -1},  // narrower than the bar
        {20, 200, 16, false, 5, 1, 5, 1, 4, 0, 200, 1, 1, -1},  // narrower than Row
        {0, 0, 0, true, 0, 0, 1, 1, 0, 0, 0, 0, 0, -1},
        {1, 1, 0, true, 0, 0, 1, 1, 0, 0, 1, 0, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " bar " << c.bar << " row " << c.row);
        TDCMMultiImage strip;
        strip.SetBarWidth(c.bar);
        strip.AutoGrid = c.autoGrid;
        strip.SetBounds(0, 0, c.w, c.h);
        if (!c.autoGrid) strip.SetGrid(c.row, c.column);
        EXPECT_EQ(strip.Row(), c.expRow);
        EXPECT_EQ(strip.Column(), c.expColumn);
        EXPECT_EQ(strip.GetViewportRect().Width(), c.viewW);
        EXPECT_EQ(strip.CellWidth(), c.cellW);
        EXPECT_EQ(strip.CellHeight(), c.cellH);
        EXPECT_EQ(strip.RangeBar().Left(), c.viewW);
        EXPECT_EQ(strip.RangeBar().Width(), std::min(c.w, c.bar ? c.bar : SystemScrollBarSize));
        strip.MouseDown(mbLeft, 0, c.pressX, c.pressY);
        EXPECT_EQ(strip.SelectedCell(), c.expCell);
        if (c.cellW > 0 && c.expCell >= 0) {
            const TRect r = strip.GetCellRect(c.expCell);
            EXPECT_EQ(r.Left, (c.expCell % c.expRow) * c.cellW);
            EXPECT_EQ(r.Top, (c.expCell / c.expRow) * c.cellH);
            EXPECT_TRUE(r.Contains(c.pressX, c.pressY));
        }
        EXPECT_GE(strip.PageSize(), 1);
        strip.PaintWindow();  // nothing to draw, nothing raised
    }
}

// ---------------------------------------------------------------- scrolling

// A strip of plain items (item mode of the base).
struct ItemStrip : TPlmCustomMultiImage32 {
    explicit ItemStrip(int items) {
        for (int i = 0; i < items; ++i) {
            auto& item = Bitmaps.Add();
            item.Bitmap.SetSize(4, 4);
            item.Bitmap.Clear(Color32(uint8_t(10 + i), 0, 0));
            item.ItemNumber = i;
        }
        SetUseItems(true);
    }
    using TPlmCustomMultiImage32::FPageByScreen;
    using TPlmCustomMultiImage32::FPageSize;
};

// Oracle: range = (count + P - 1) div P, position = first div P, first = Round(position x P).
TEST(MultiImageScrolling, RangeBarPagesAndScrollTo) {
    ItemStrip strip(10);
    strip.SetBarWidth(10);
    strip.SetBounds(0, 0, 210, 100);
    strip.SetGrid(2, 2);
    std::vector<int> scrolled;
    int scrolls = 0;
    strip.OnMultiImageScrollTo = [&](TObject* s, int i) {
        EXPECT_EQ(s, &strip);
        scrolled.push_back(i);
    };
    strip.OnScroll = [&](TObject*) { ++scrolls; };
    EXPECT_EQ(strip.RangeBar().Range(), 3);
    EXPECT_EQ(strip.RangeBar().Window(), 1);
    strip.RangeBar().SetPosition(2);
    EXPECT_EQ(strip.FirstItem(), 8);
    EXPECT_EQ(strip.VisibleCellCount(), 2);  // items 8 and 9
    EXPECT_EQ(scrolls, 1);
    // the shown items, by their colour at each cell's centre
    const TPlmBitmap32& b = strip.PaintWindow();
    EXPECT_EQ(b.GetPixel(50, 25), Color32(18, 0, 0));
    EXPECT_EQ(b.GetPixel(150, 25), Color32(19, 0, 0));
    EXPECT_EQ(b.GetPixel(50, 75), strip.Color);

    // a selection past the end goes back to cell 0
    strip.RangeBar().SetPosition(0);
    strip.MouseDown(mbLeft, 0, 150, 75);  // cell 3: item 3
    EXPECT_EQ(strip.SelectedCell(), 3);
    strip.RangeBar().SetPosition(2);
    EXPECT_EQ(strip.SelectedCell(), 0);
    EXPECT_EQ(scrolled.back(), 8);

    struct Case {
        int first, index, expFirst;
    } cases[] = {{4, 4, 0}, {4, -1, 0}, {4, 99, 0}, {4, 10, 0}, {0, 9, 9}, {4, 6, 6}};
    for (const auto& c : cases) {
        strip.ScrollTo(c.first);
        if (c.first != 0) {
            ASSERT_EQ(strip.FirstItem(), c.first);
        }
        strip.ScrollTo(c.index);
        EXPECT_EQ(strip.FirstItem(), c.expFirst) << c.first << " -> " << c.index;
    }
    // own page size
    strip.FPageByScreen = false;
    strip.FPageSize = 3;
    strip.ScrollTo(0);
    strip.UpdateRangeBar();
    EXPECT_EQ(strip.RangeBar().Range(), 4);
}

// Oracle: the item painter's rule worked by hand (aspect kept, centred, caption 20 px,
// white 12-point caption at (left + 3, bottom - 22), red 20-point number).
TEST(MultiImageItems, PainterAndFrames) {
    ItemStrip strip(3);
    TRecordingTextSink texts;
    strip.Buffer().SetTextSink(&texts);
    strip.SetBarWidth(10);
    strip.SetBounds(0, 0, 310, 100);
    strip.SetGrid(3, 1);
    strip.Bitmaps[1].Bitmap.SetSize(50, 20);
    strip.Bitmaps[1].Bitmap.Clear(clGreen32);
    strip.Bitmaps[1].ItemCaption = "HEAD";
    strip.MouseDown(mbLeft, 0, 150, 50);
    strip.MouseUp(mbLeft, 0, 150, 50);
    strip.MouseMove(0, 250, 50);
    const TPlmBitmap32& b = strip.PaintWindow();
    // item 0: 4 x 4 into 100 x 100
    EXPECT_EQ(strip.Bitmaps[0].ItemRect, (TRect{0, 0, 100, 100}));
    EXPECT_FLOAT_EQ(strip.Bitmaps[0].ItemScale, 25.0f);
    // item 1: 50 x 20 into 100 x 80: full width, height 40, centred in the 80
    EXPECT_EQ(strip.Bitmaps[1].ItemRect, (TRect{100, 20, 200, 60}));
    EXPECT_EQ(strip.Bitmaps[1].ItemX, 100);
    EXPECT_EQ(strip.Bitmaps[1].ItemY, 20);
    EXPECT_EQ(b.GetPixel(150, 40), clGreen32);
    // item 0 has number 0: none; item 1 its caption, then its number; item 2 its number
    ASSERT_EQ(texts.Records.size(), 3u);
    EXPECT_EQ(texts.Records[0].Text, "HEAD");
    EXPECT_EQ(texts.Records[0].X, 103);
    EXPECT_EQ(texts.Records[0].Y, 78);
    EXPECT_EQ(texts.Records[0].Font.Size(), 12);
    EXPECT_EQ(texts.Records[0].Font.Color, clWhite32);
    EXPECT_EQ(texts.Records[1].Text, "1");
    EXPECT_EQ(texts.Records[1].X, 100);
    EXPECT_EQ(texts.Records[1].Y, 0);
    EXPECT_EQ(texts.Records[1].Font.Size(), 20);
    EXPECT_EQ(texts.Records[1].Font.Color, clRed32);
    EXPECT_EQ(texts.Records[2].Text, "2");
    EXPECT_EQ(texts.Records[2].X, 200);
    // selected cell 1 red, hovered cell 2 yellow, one pixel inside
    EXPECT_EQ(b.GetPixel(101, 90), clRed32);
    EXPECT_EQ(b.GetPixel(100, 90), strip.Color);
    EXPECT_EQ(b.GetPixel(298, 50), clYellow32);
    EXPECT_EQ(b.GetPixel(201, 50), clYellow32);
}

TEST(MultiImageStages, KindsAndUpdates) {
    ItemStrip strip(1);
    struct Case {
        int kind;
        bool run;
    } cases[] = {{3, true}, {6, false}, {4, true}, {7, false}, {5, true}};
    ASSERT_EQ(strip.PaintStages.Count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(StageKindNumber(strip.GetStage(i).Stage), cases[i].kind);
        EXPECT_EQ(strip.GetStage(i).RunTime, cases[i].run);
    }
    EXPECT_EQ(uint32_t(strip.GetStage(4).Parameter), 0x80000000u);
    int changes = 0;
    strip.OnChange = [&](TObject*) { ++changes; };
    strip.BeginUpdate();
    strip.Changed();
    EXPECT_EQ(changes, 0);
    strip.EndUpdate();
    strip.Changed();
    EXPECT_EQ(changes, 1);
    try {
        strip.EndUpdate();
        ADD_FAILURE() << "no error";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message, "Unpaired EndUpdate call");
    }
    // an empty client area with items paints nothing
    strip.SetBounds(0, 0, 0, 0);
    EXPECT_NO_THROW(strip.PaintWindow());
}

// Oracle: the combiner's rule worked by hand; the rectangle form applies it pixel by pixel
// inside both bitmaps only.
TEST(RangeMerge, PixelAndRectangle) {
    struct Case {
        TColor32 s, d, result;
    } cases[] = {
        {0x10203040, RangeEmpty32, RangeEmpty32},  // empty destination stays
        {0, 0x10203040, 0x10203040},              // source 0: nothing
        {0x10201040, 0x08304050, 0x08304050},     // first range's bounds equal
        {0x10302030, 0x08304050, 0x08304050},     // second range's bounds equal
        {0x10203040, 0, 0x10203040},              // destination 0 takes the source
        {RangeEmpty32, 0x10203040, RangeEmpty32}, // empty source taken over
        {0x20103040, 0x10202010, 0x10103040},     // min of the upper bytes, max of the lower
        {0x05401060, 0x10203040, 0x05203060},
    };
    TPlmBitmap32 src(int(std::size(cases)), 2), dst(int(std::size(cases)), 2);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        TColor32 d = cases[i].d;
        MergeRange(cases[i].s, d);
        EXPECT_EQ(d, cases[i].result) << std::hex << cases[i].s << " into " << cases[i].d;
        for (int y = 0; y < 2; ++y) {
            src.ScanLine(y)[i] = cases[i].s;
            dst.ScanLine(y)[i] = cases[i].d;
        }
    }
    // row 0 only, and a rectangle reaching past both bitmaps
    MergeRangeRect(src, {-5, -5, 100, 1}, dst);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        EXPECT_EQ(dst.GetPixel(i, 0), cases[i].result) << i;
        EXPECT_EQ(dst.GetPixel(i, 1), cases[i].d) << i;
    }
}

// ---------------------------------------------------------------- painting of a list

TEST_F(StripFiles, StandardModeThumbnailsAndCaptions) {
    strip.SetBounds(0, 0, 400, 100);  // AutoGrid: 4 x 1, cells 96 x 100
    strip.SetDicomDatasets(&list);
    ASSERT_EQ(strip.Row(), 4);
    const TPlmBitmap32& b = Paint();
    for (int i = 0; i < 4; ++i) ExpectThumbnail(b, kNames[i], strip.GetCellRect(i));
    for (int i = 0; i < 4; ++i) {
        const int numbers[] = {5, 6, 7, 1};
        const std::string number = "No." + std::to_string(numbers[i]);
        const TTextRecord* t = Text(number);
        ASSERT_NE(t, nullptr) << number;
        EXPECT_EQ(t->X, strip.GetCellRect(i).Left);
        EXPECT_EQ(t->Y, 0);
        EXPECT_EQ(t->Font.Color, clYellow32);
    }
    EXPECT_EQ(texts.Records.size(), 4u);  // no GraphicsSign: no blue texts
    EXPECT_EQ(b.GetPixel(390, 50), strip.Color);  // under the bar's place nothing is drawn
}

TEST_F(StripFiles, SeriesModeThumbnailsAndCaptions) {
    strip.SetBounds(0, 0, 400, 100);
    strip.SetDicomDatasets(&list);
    strip.SetViewGridMode(vgmSeriesGrid);
    EXPECT_EQ(strip.GetItemCount(), 2);
    const TPlmBitmap32& b = Paint();
    ExpectThumbnail(b, "a1", strip.GetCellRect(0));
    ExpectThumbnail(b, "b1", strip.GetCellRect(1));
    const TTextRecord* count = Text("3 Imagens");
    const TTextRecord* description = Text("Axial A");
    ASSERT_TRUE(count && description && Text("2 Imagens") && Text("Coronal B"));
    EXPECT_EQ(count->X, 0);
    EXPECT_EQ(count->Y, 0);
    EXPECT_EQ(description->X, 0);
    EXPECT_EQ(description->Y, TextHeight(strip.Font) + 2);
    EXPECT_EQ(Text("2 Imagens")->X, 96);
    // cells 2 and 3 have no series
    EXPECT_EQ(b.GetPixel(250, 50), strip.Color);
}

TEST_F(StripFiles, KeySquareSelectedFrameGraphicsSignAndGrid) {
    strip.SetBounds(0, 0, 400, 100);
    strip.SetDicomDatasets(&list);
    list.GetItem(1)->Attributes->SetImageIsSelected1(true);        // a2: key image
    list.GetItem(2)->Attributes->SetInteger(0x2811, 0x020D, 1);    // a3: GraphicsSign
    for (int i = 0; i < 5; ++i) Band(i, 0);  // a band over each picture's top
    strip.MouseDown(mbLeft, 0, 10, 90);  // cell 0
    strip.MouseUp(mbLeft, 0, 10, 90);
    ASSERT_EQ(strip.SelectedCell(), 0);
    const TPlmBitmap32& b = Paint();
    // red frame on the cell's outer pixels where the thumbnail leaves them
    EXPECT_EQ(b.GetPixel(0, 90), clRed32);
    EXPECT_EQ(b.GetPixel(95, 90), clRed32);
    EXPECT_EQ(b.GetPixel(50, 99), clRed32);
    EXPECT_NE(b.GetPixel(96, 90), clRed32);
    // key square, 20 x 20 at the top-left of cell 1
    const TRect c1 = strip.GetCellRect(1);
    EXPECT_EQ(b.GetPixel(c1.Left + 19, 19), clYellow32);
    EXPECT_EQ(b.GetPixel(c1.Left + 15, 18), clYellow32);
    EXPECT_NE(b.GetPixel(c1.Left + 20, 25), clYellow32);
    // GraphicsSign: the annotations of that image only (the other thumbnails below are
    // the renders alone), at scale 1, and two blue right-aligned texts
    const TRect c2 = strip.GetCellRect(2);
    EXPECT_EQ(b.GetPixel(c2.Left + 48, 21), clGreen32);  // the band, fitted at 1.5 x
    const TTextRecord* part = Text("HEAD");
    const TTextRecord* description = Text("Axial A");
    ASSERT_TRUE(part && description);
    EXPECT_EQ(part->Font.Color, 0xFF0000FFu);
    EXPECT_EQ(part->X + part->Width, c2.Right);
    EXPECT_EQ(part->Y, 0);
    EXPECT_EQ(description->X + description->Width, c2.Right);
    EXPECT_EQ(description->Y, TextHeight(strip.Font));
    // the other cells' thumbnails are untouched by the flags (skip the frame and square)
    ExpectThumbnail(b, "a2", c1, {c1.Left, 0, c1.Left + 20, 20});
    // grid lines
    strip.GridVisible = true;
    const TPlmBitmap32& g = Paint();
    EXPECT_EQ(g.GetPixel(96, 50), clWhite32);
    EXPECT_EQ(g.GetPixel(192, 50), clWhite32);
    EXPECT_EQ(g.GetPixel(50, 0), clWhite32);
    EXPECT_NE(g.GetPixel(97, 50), clWhite32);
}

// ---------------------------------------------------------------- double click

TEST_F(StripFiles, DoubleClickTogglesTheMode) {
    strip.SetBounds(0, 0, 200, 100);  // 2 x 1
    strip.SetDicomDatasets(&list);
    strip.DblClick();  // standard -> series at 0
    EXPECT_EQ(strip.ViewGridMode(), vgmSeriesGrid);
    EXPECT_EQ(strip.FirstItem(), 0);
    EXPECT_EQ(strip.RangeBar().Range(), 1);
    strip.MouseDown(mbLeft, 0, 150, 50);  // series 1 (b)
    strip.MouseUp(mbLeft, 0, 150, 50);
    int clicks = 0;
    strip.OnDblClick = [&](TObject*) { ++clicks; };
    strip.DblClick();  // series -> standard at b1, the series' first data set
    EXPECT_EQ(strip.ViewGridMode(), vgmStandardGrid);
    EXPECT_EQ(strip.FirstItem(), 3);
    EXPECT_EQ(strip.SelectedCell(), -1);
    EXPECT_EQ(strip.RangeBar().Range(), 3);
    EXPECT_EQ(strip.RangeBar().Position(), 1);
    strip.DblClick();
    EXPECT_EQ(strip.ViewGridMode(), vgmSeriesGrid);
    EXPECT_EQ(strip.FirstItem(), 0);
    EXPECT_EQ(clicks, 2);
    strip.AutoChangeSeriesMode = false;
    strip.DblClick();
    EXPECT_EQ(strip.ViewGridMode(), vgmSeriesGrid);
    EXPECT_EQ(clicks, 3);
    EXPECT_EQ(ui.Count(TUiCallKind::MessageBox), 0);
}

// The panes of a list, as the list's observers see a deletion.
struct TDeletionWatcher : TDicomDatasetsObserver {
    std::string File;
    std::vector<bool> FileThere;
    std::vector<int> Counts;
    void DatasetsDestroying(TDicomDatasets&) override {}
    void DatasetsChanged(TDicomDatasets& list) override {
        FileThere.push_back(std::filesystem::exists(File));
        Counts.push_back(list.GetCount());
    }
};

TEST_F(StripFiles, DoubleClickWithCanDelete) {
    // a copy of a3 that the list owns with its stream, the strip showing it first
    const std::string copy = dir->File("copy.dcm");
    std::filesystem::copy_file(File("a3"), copy, std::filesystem::copy_options::overwrite_existing);
    TDicomDatasets own;
    ASSERT_NE(own.AddFromFile(copy, true), nullptr);
    ASSERT_NE(own.AddFromFile(File("b1")), nullptr);
    const std::string uid = own.GetItem(0)->Attributes->GetString(0x0008, 0x0018);
    // the file deleted on free is the kept source stream's (the reader records no name)
    ASSERT_NE(own.GetItem(0)->GetSourceStream(), nullptr);
    own.GetItem(0)->FileName = copy;
    strip.SetBounds(0, 0, 100, 100);  // one cell
    strip.CanDelete = true;
    strip.SetDicomDatasets(&own);
    std::vector<std::string> rows;
    GlobalRemoteTableDeleteRow() = [&](const std::string& field, const std::string& value) {
        rows.push_back(field + "=" + value);
    };
    TDeletionWatcher watcher;
    watcher.File = copy;
    own.AddObserver(watcher);

    strip.MouseDown(mbLeft, 0, 50, 50);
    ui.MessageAnswers = {mrNo};
    strip.DblClick();
    ASSERT_EQ(ui.Count(TUiCallKind::MessageBox), 1);
    const TUiCall box = ui.CallsOf(TUiCallKind::MessageBox)[0];
    EXPECT_EQ(box.Text, "Deseja realmente excluir a imagem ?");
    EXPECT_EQ(box.Buttons, mbbYesNo);
    EXPECT_EQ(box.Icon, mbiWarning);
    EXPECT_EQ(own.GetCount(), 2);  // No keeps it
    EXPECT_EQ(strip.ViewGridMode(), vgmStandardGrid);
    EXPECT_TRUE(rows.empty());

    ui.MessageAnswers = {mrYes};
    strip.DblClick();
    EXPECT_EQ(own.GetCount(), 1);
    EXPECT_EQ(rows, std::vector<std::string>{"INSTANCEUID=" + uid});
    EXPECT_EQ(watcher.FileThere, std::vector<bool>{true});  // told while it was still there
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_EQ(strip.SelectedCell(), -1);
    EXPECT_EQ(strip.ViewGridMode(), vgmStandardGrid);

    // the strip's first item past the end: back to 0
    ASSERT_NE(own.AddFromFile(File("b2")), nullptr);
    strip.ScrollTo(1);
    ASSERT_EQ(strip.FirstItem(), 1);
    strip.MouseDown(mbLeft, 0, 50, 50);
    ui.MessageAnswers = {mrYes};
    strip.DblClick();
    EXPECT_EQ(own.GetCount(), 1);
    EXPECT_EQ(strip.FirstItem(), 0);
    own.RemoveObserver(watcher);
    GlobalRemoteTableDeleteRow() = nullptr;
    strip.SetDicomDatasets(nullptr);
}

// ---------------------------------------------------------------- list changes

// A change of the list repaints the strip only when its cells would show something else,
// and that paint equals a fresh one: the new series size in series mode, the pictures of
// the cells as they are now (a window changed meanwhile included), the other data sets
// after a sort; a data set added past the shown cells paints nothing.
TEST_F(StripFiles, ListChangesPaintWhatAFreshPaintWould) {
    strip.SetBounds(0, 0, 400, 100);
    strip.SetDicomDatasets(&list);
    strip.SetViewGridMode(vgmSeriesGrid);
    Paint();
    ASSERT_TRUE(strip.BufferValid());
    auto expectFresh = [&](const std::vector<std::string>& wanted) {
        texts.Clear();
        const TPlmBitmap32 kept = strip.PaintWindow();
        for (const std::string& t : wanted) EXPECT_NE(Text(t), nullptr) << t;
        const TPlmBitmap32& fresh = Paint();
        int wrong = 0;
        for (int y = 0; y < fresh.Height(); ++y)
            for (int x = 0; x < fresh.Width(); ++x) wrong += kept.GetPixel(x, y) != fresh.GetPixel(x, y);
        EXPECT_EQ(wrong, 0);
    };

    ASSERT_NE(list.AddFromFile(File("a2")), nullptr);  // a fourth image of the first series
    list.SortBy(soInstanceNumber);
    EXPECT_FALSE(strip.BufferValid());
    expectFresh({"4 Imagens", "2 Imagens"});

    // the shown head's window changed without a repaint, then a list change
    TDicomImage* head = ImageOf(list.GetSeriesHead(0)->Attributes.get());
    ASSERT_NE(head, nullptr);
    head->SetWindowCenter(head->WindowCenter + 40);
    ASSERT_NE(list.AddFromFile(File("b2")), nullptr);
    list.SortBy(soInstanceNumber);
    EXPECT_FALSE(strip.BufferValid());
    expectFresh({"4 Imagens", "3 Imagens"});
    const TPlmBitmap32 windowed = strip.Buffer();
    head->SetWindowCenter(head->WindowCenter - 40);
    Paint();
    EXPECT_NE(windowed.GetPixel(48, 50), strip.Buffer().GetPixel(48, 50));
    ExpectThumbnail(strip.Buffer(), "a1", strip.GetCellRect(0));

    // standard mode, four cells: an image added behind them changes no cell
    strip.SetViewGridMode(vgmStandardGrid);
    Paint();
    ASSERT_NE(list.AddFromFile(File("b1")), nullptr);
    EXPECT_TRUE(strip.BufferValid());
    // the first data set deleted: every cell shows the next one
    list.Delete(0);
    EXPECT_FALSE(strip.BufferValid());
    expectFresh({});
}

// The image list's refresh after an add (RebuildItems, then InvalidateChangedCells) must
// show what a fresh paint shows, and a paint renders each visible thumbnail with its
// image's state as it is then: a change made since the last paint shows after the refresh,
// also when the cells show the same data sets as before. Oracle: a fresh paint of the
// strip after Invalidate.
TEST_F(StripFiles, RefreshAfterAnAddShowsWhatAFreshPaintShows) {
    auto lut = [](bool reversed) {
        auto m = std::make_unique<TMemoryStream>();
        uint8_t bytes[768];
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i) bytes[256 * c + i] = uint8_t(reversed ? 255 - i : (c == 0 ? i : 0));
        m->Write(bytes, 768);
        return m;
    };
    const auto red = lut(false), grey = lut(true);
    struct TCase {
        const char* What;
        TViewGridMode Mode;
        const char* Added;  // lands behind the shown cells (standard) or in the first series
        std::function<void(TDicomImage&, TDicomAttributes&)> Before, Change;
    };
    const TCase cases[] = {
        {"a window", vgmStandardGrid, "b1", nullptr,
         [](TDicomImage& image, TDicomAttributes&) { image.SetWindowCenter(image.WindowCenter + 40); }},
        // the old table is freed; the new one is sought at its address, where a table's
        // address would pass for the painted one
        {"a colour table replaced", vgmSeriesGrid, "a2",
         [&](TDicomImage& image, TDicomAttributes&) { image.LoadPalette(red.get()); },
         [&](TDicomImage& image, TDicomAttributes&) {
             const void* painted = image.Palettes.front().get();
             for (int k = 0; k < 50; ++k) {
                 image.LoadPalette(grey.get());
                 if (image.Palettes.front().get() == painted) break;
                 auto spacer = std::make_unique<TDicomImagePalette>();  // shifts the free lists
             }
         }},
        {"annotations moved, as many as before", vgmStandardGrid, "b1",
         [&](TDicomImage&, TDicomAttributes& a) {
             a.SetInteger(0x2811, 0x020D, 1);
             Band(0, 10);
         },
         [&](TDicomImage& image, TDicomAttributes&) {
             image.DrawObjects->Clear();
             Band(0, 40);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        list.Clear();
        for (const char* n : kNames) ASSERT_NE(list.AddFromFile(File(n)), nullptr);
        strip.SetBounds(0, 0, 400, 100);
        strip.SetDicomDatasets(&list);
        strip.SetViewGridMode(c.Mode);
        TDicomDataset* first = c.Mode == vgmSeriesGrid ? list.GetSeriesHead(0) : list.GetItem(0);
        TDicomImage* image = ImageOf(first->Attributes.get());
        ASSERT_NE(image, nullptr);
        if (c.Before) c.Before(*image, *first->Attributes);
        Paint();
        c.Change(*image, *first->Attributes);
        ASSERT_NE(list.AddFromFile(File(c.Added)), nullptr);
        list.SortBy(soInstanceNumber);
        strip.RebuildItems();
        strip.InvalidateChangedCells();
        const TPlmBitmap32 refreshed = strip.PaintWindow();
        const TPlmBitmap32& fresh = Paint();
        int wrong = 0;
        for (int y = 0; y < fresh.Height(); ++y)
            for (int x = 0; x < fresh.Width(); ++x) wrong += refreshed.GetPixel(x, y) != fresh.GetPixel(x, y);
        EXPECT_EQ(wrong, 0) << "the refreshed strip shows the thumbnail as it was";
        strip.SetDicomDatasets(nullptr);
    }
}

// ---------------------------------------------------------------- item mode

TEST_F(StripFiles, ItemModeItemsWindowsAndCaptions) {
    strip.SetBounds(0, 0, 400, 100);
    strip.SetDicomDatasets(&list);
    TDicomImage* a1 = ImageOf(list.GetItem(0)->Attributes.get());
    a1->SetWindowCenter(100);
    a1->SetWindowWidth(50);
    Band(0, 19);  // image rows 19 .. 21
    strip.SetUseItems(true);
    ASSERT_EQ(strip.Bitmaps.Count(), 5);
    EXPECT_EQ(a1->WindowCenter, 100);  // the image's own after the render with the file's window
    EXPECT_EQ(a1->WindowWidth, 50);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(strip.Bitmaps[i].Key, list.GetItem(i)->Attributes->GetString(0x0008, 0x0018));
        const int numbers[] = {5, 6, 7, 1, 2};
        EXPECT_EQ(strip.Bitmaps[i].ItemNumber, numbers[i]);
        EXPECT_EQ(strip.Bitmaps[i].Bitmap.Width(), 96);
        EXPECT_EQ(strip.Bitmaps[i].Bitmap.Height(), 100);
    }
    // the rendered a1 (file window = vistrel-render's) scaled 1.5 x and centred: 96 x 60 at row 20
    TBitmap rendered;
    rendered.LoadFromFile(dir->File("a1.bmp"));
    const TPlmBitmap32& item = strip.Bitmaps[0].Bitmap;
    EXPECT_EQ(item.GetPixel(48, 5), clBlack32);
    EXPECT_EQ(item.GetPixel(3, 22), rendered.GetPixel(2, 1));
    EXPECT_EQ(item.GetPixel(93, 77), rendered.GetPixel(62, 38));
    EXPECT_EQ(item.GetPixel(48, 50), clGreen32);  // the annotations drawn into the item at 1.5 x

    strip.SetViewGridMode(vgmSeriesGrid);
    ASSERT_EQ(strip.Bitmaps.Count(), 2);
    EXPECT_EQ(strip.Bitmaps[0].ItemNumber, 3);
    EXPECT_EQ(strip.Bitmaps[0].ItemCaption, "HEAD");
    EXPECT_EQ(strip.Bitmaps[1].ItemNumber, 2);
    EXPECT_EQ(strip.Bitmaps[1].ItemCaption, "Coronal B");
    list.GetItem(3)->Attributes->Delete(0x0008, 0x103E);
    strip.RebuildItems();
    EXPECT_EQ(strip.Bitmaps[1].ItemCaption, "unknown");
    texts.Clear();
    Paint();
    EXPECT_NE(Text("unknown"), nullptr);
    EXPECT_NE(Text("3"), nullptr);

    // stops at the first data set without an image
    strip.SetViewGridMode(vgmStandardGrid);
    list.GetItem(2)->Attributes->Delete(0x7FE0, 0x0010);
    TDicomDatasets other;
    for (const char* n : {"a1", "a2"}) ASSERT_NE(other.AddFromFile(File(n)), nullptr);
    auto bare = std::make_unique<TDicomDataset>();
    bare->Attributes->SetString(0x0008, 0x0018, "1.2.3");
    other.Add(std::move(bare));
    ASSERT_NE(other.AddFromFile(File("b1")), nullptr);
    strip.SetDicomDatasets(&other);
    EXPECT_EQ(strip.Bitmaps.Count(), 2);
    strip.SetDicomDatasets(nullptr);
}

// ---------------------------------------------------------------- print-mode editing

TEST_F(StripFiles, PrintModeEditing) {
    strip.SetBounds(0, 0, 400, 100);
    strip.SetDicomDatasets(&list);
    strip.SetViewGridMode(vgmPrintGrid);
    TDicomImage* a2 = ImageOf(list.GetItem(1)->Attributes.get());
    const int centre = a2->WindowCenter, width = a2->WindowWidth;
    // right: window (dx, -dy); left by the tool
    strip.LeftMouseInteract = miNone;
    strip.MouseDown(mbRight, 0, 100, 50);
    EXPECT_EQ(strip.Cursor, crWindow);
    strip.MouseMove(0, 130, 40);
    strip.MouseMove(0, 135, 45);
    strip.MouseUp(mbRight, 0, 135, 45);
    EXPECT_EQ(a2->WindowWidth, width + 35);
    EXPECT_EQ(a2->WindowCenter, centre + 5);
    EXPECT_EQ(strip.Cursor, crDefault);

    strip.LeftMouseInteract = miZoom;
    strip.MouseDown(mbLeft, 0, 100, 50);
    EXPECT_EQ(strip.Cursor, crZoomMeno);
    strip.MouseMove(0, 90, 40);  // -(dx + dy) / 500 = 0.04
    strip.MouseUp(mbLeft, 0, 90, 40);
    EXPECT_DOUBLE_EQ(a2->Zoom, 1.04);
    strip.MouseDown(mbLeft, 0, 100, 50);
    strip.MouseMove(0, 5000, 5000);  // would make it negative: refused
    strip.MouseUp(mbLeft, 0, 5000, 5000);
    EXPECT_DOUBLE_EQ(a2->Zoom, 1.04);

    strip.LeftMouseInteract = miScroll;
    strip.MouseDown(mbLeft, 0, 100, 50);
    EXPECT_EQ(strip.Cursor, crSizeAll);
    strip.MouseMove(0, 103, 46);
    strip.MouseUp(mbLeft, 0, 103, 46);
    EXPECT_DOUBLE_EQ(a2->PanX, 3);
    EXPECT_DOUBLE_EQ(a2->PanY, -4);

    strip.LeftMouseInteract = miProbe;  // no editing
    strip.MouseDown(mbLeft, 0, 100, 50);
    EXPECT_FALSE(strip.Editing());
    strip.MouseMove(0, 150, 50);
    EXPECT_DOUBLE_EQ(a2->PanX, 3);

    // standard mode: presses toggle the flags, no editing
    strip.SetViewGridMode(vgmStandardGrid);
    std::vector<TObject*> flagged;
    strip.OnViewFlagChange = [&](TObject* s) { flagged.push_back(s); };
    strip.MouseDown(mbRight, ssShift | ssCtrl, 100, 50);
    EXPECT_FALSE(strip.Editing());
    TDicomAttributes* a = list.GetItem(1)->Attributes.get();
    EXPECT_TRUE(a->ImageIsSelected1);
    EXPECT_TRUE(a->GetImageIsSelected0());
    EXPECT_EQ(flagged, (std::vector<TObject*>{a, a}));
    EXPECT_EQ(strip.PressedAttributes(), a);
}

// ---------------------------------------------------------------- drag source

// A pane grid as a drop target sees it: the grid takes the strip's list, the series limit
// and the data set to show first.
struct TRecordingGrid {
    TDicomDatasets* Datasets = nullptr;
    std::string SeriesUID;
    int CurrentImage = -1;
    void Drop(TObject* source) {
        auto* strip = dynamic_cast<TThumbnailDragSource*>(source);
        if (!strip) return;
        TThumbnailDragItem item = strip->DraggedThumbnail();
        Datasets = item.Datasets;
        if (item.Kind == tkNone || !item.Dataset || item.DatasetIndex < 0) return;
        SeriesUID = item.Dataset->Attributes->GetString(0x0020, 0x000E);
        CurrentImage = item.DatasetIndex;
    }
};

TEST_F(StripFiles, DragOntoAGrid) {
    strip.SetBounds(0, 0, 400, 100);
    strip.SetDicomDatasets(&list);
    strip.DragEnabled = true;
    struct Case {
        TViewGridMode mode;
        int cell, dx, dy;
        bool drags;
        int expCurrent;
    } cases[] = {
        {vgmStandardGrid, 2, 20, 0, false, -1},
        {vgmStandardGrid, 2, 0, -21, true, 2},
        {vgmStandardGrid, 3, 21, 0, true, 3},
        {vgmSeriesGrid, 1, 21, 0, true, 3},  // series b: its head b1
        {vgmSeriesGrid, 0, -21, 0, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        strip.SetViewGridMode(c.mode);
        ui.Calls.clear();
        ui.EndDrag();
        const TRect r = strip.GetCellRect(c.cell);
        const int x = int(r.Left + 40), y = 50;
        strip.MouseDown(mbLeft, 0, x, y);
        strip.MouseMove(ssLeft, x + c.dx, y + c.dy);
        EXPECT_EQ(ui.Count(TUiCallKind::BeginDrag), c.drags ? 1 : 0);
        strip.MouseUp(mbLeft, 0, x + c.dx, y + c.dy);
        if (!c.drags) continue;
        TRecordingGrid grid;
        grid.Drop(ui.DragSource());
        EXPECT_EQ(grid.Datasets, &list);
        EXPECT_EQ(grid.CurrentImage, c.expCurrent);
        EXPECT_EQ(grid.SeriesUID, list.GetItem(c.expCurrent)->Attributes->GetString(0x0020, 0x000E));
    }
    // without DragEnabled, or with the right button, no drag
    strip.DragEnabled = false;
    ui.Calls.clear();
    strip.MouseDown(mbLeft, 0, 10, 10);
    strip.MouseMove(ssLeft, 80, 80);
    strip.DragEnabled = true;
    strip.MouseDown(mbRight, 0, 10, 10);
    strip.MouseMove(ssRight, 80, 80);
    EXPECT_EQ(ui.Count(TUiCallKind::BeginDrag), 0);
}

// ---------------------------------------------------------------- bad input

TEST_F(StripFiles, BadInputDrawsNothing) {
    struct Case {
        int w, h, row;
    } cases[] = {{0, 0, 1}, {1, 1, 1}, {400, 100, 0}, {17, 100, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " row " << c.row);
        TDCMMultiImage s;
        s.SetDicomDatasets(&list);
        s.SetBounds(0, 0, c.w, c.h);
        s.AutoGrid = false;
        s.SetRow(c.row);
        s.Color = 0xFF112233;
        for (bool items : {false, true}) {
            s.SetUseItems(items);
            const TPlmBitmap32& b = s.PaintWindow();
            for (int y = 0; y < b.Height(); ++y)
                for (int x = 0; x < b.Width(); ++x) ASSERT_EQ(b.GetPixel(x, y), 0xFF112233u);
            s.MouseDown(mbLeft, 0, 0, 0);
            s.DblClick();
        }
        s.SetDicomDatasets(nullptr);
    }
    // data sets without images, a list cleared and a list freed while shown
    auto bare = std::make_unique<TDicomDatasets>();
    for (int i = 0; i < 3; ++i) bare->Add(std::make_unique<TDicomDataset>());
    strip.SetBounds(0, 0, 400, 100);
    strip.SetDicomDatasets(bare.get());
    const TPlmBitmap32& b = Paint();
    EXPECT_EQ(b.GetPixel(50, 50), strip.Color);
    EXPECT_TRUE(texts.Records.empty());
    strip.SetUseItems(true);
    EXPECT_EQ(strip.Bitmaps.Count(), 0);
    strip.SetUseItems(false);
    strip.SetDicomDatasets(&list);
    strip.MouseDown(mbLeft, 0, 150, 50);
    list.Clear();
    EXPECT_EQ(strip.RangeBar().Range(), 0);
    Paint();
    EXPECT_TRUE(texts.Records.empty());
    strip.DblClick();
    strip.SetDicomDatasets(bare.get());
    strip.SetUseItems(true);
    bare.reset();
    EXPECT_EQ(strip.DicomDatasets(), nullptr);
    EXPECT_EQ(strip.Bitmaps.Count(), 0);
    Paint();
    strip.MouseDown(mbLeft, 0, 50, 50);
    strip.DblClick();
    EXPECT_EQ(strip.DraggedThumbnail().Dataset, nullptr);
}

} // namespace
} // namespace vistrel
