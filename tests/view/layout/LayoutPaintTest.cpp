// Pixels of the splitter (pattern, grip, its places and orientations) and of a leaf
// without a grid (its grid lines and number).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dicom/view/DicomMultiLayoutViewer.h"
#include "dicom/view/DicomSplites.h"

namespace vistrel {
namespace {

// The grip across a horizontal splitter as drawn: B black, W white, . face colour.
const std::vector<std::string> GripArt = {
    ".....B.........WWWWWWW..",
    "....BBB.........BBBBB...",
    "...BBBBB.........BBB....",
    "..WWWWWWW.........B.....",
};

TColor32 ArtColour(char c) { return c == 'B' ? clBlack32 : c == 'W' ? clWhite32 : clBtnFace32; }

// The face pattern: a white dot at (0, 0) and a grey one at (1, 1) of every 4 x 4 tile.
TColor32 PatternColour(int x, int y) {
    if (x % 4 == 0 && y % 4 == 0) return clWhite32;
    if (x % 4 == 1 && y % 4 == 1) return clGray32;
    return clBtnFace32;
}

// Oracle: the picture worked out from the art and the pattern rule above, with the grip
// at the centre, the left or top end, or the right or bottom end, and the strip behind it
// in the face colour when ArrowBackgr is on.
TEST(LayoutPaintTest, SplitterPatternAndGrip) {
    struct Case {
        TAlign align;
        TArrowPlace place;
        bool backgr;
        int gripAlong;  // grip start along the splitter
    };
    const Case cases[] = {
        {alTop, apCenter, true, 38},     {alTop, apLeftOrTop, true, 0},     {alTop, apRightOrBottom, true, 76},
        {alLeft, apCenter, true, 38},    {alLeft, apLeftOrTop, true, 0},    {alLeft, apRightOrBottom, true, 76},
        {alTop, apCenter, false, 38},    {alLeft, apRightOrBottom, false, 76},
    };
    TDicomSplites splitter;  // one splitter through both orientations: the grip is rebuilt
    for (const Case& c : cases) {
        const bool horizontal = c.align == alTop;
        SCOPED_TRACE(testing::Message() << (horizontal ? "horizontal" : "vertical") << " place " << int(c.place)
                                        << (c.backgr ? " backgr" : ""));
        splitter.SetAlign(c.align);
        splitter.SetArrowPlace(c.place);
        splitter.SetArrowBackgr(c.backgr);
        splitter.SetBounds(0, 0, horizontal ? 100 : 6, horizontal ? 6 : 100);
        const TPlmBitmap32& picture = splitter.PaintWindow();
        int wrong = 0;
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x) {
                const int along = horizontal ? x : y, across = horizontal ? y : x;
                TColor32 want = PatternColour(x, y);
                if (along >= c.gripAlong && along < c.gripAlong + 24) {
                    if (c.backgr) want = clBtnFace32;
                    if (across >= 1 && across < 5) want = ArtColour(GripArt[size_t(across - 1)][size_t(along - c.gripAlong)]);
                }
                if (picture.GetPixel(x, y) != want && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " " << std::hex << picture.GetPixel(x, y)
                                  << " want " << want;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(splitter.Grip().Width(), horizontal ? 24 : 4);
        EXPECT_EQ(splitter.Pattern().Width(), 8);
    }
}

TEST(LayoutPaintTest, BeveledSplitterFrame) {
    TDicomSplites splitter;
    splitter.SetAlign(alTop);
    splitter.Beveled = true;
    splitter.SetBounds(0, 0, 40, 6);
    const TPlmBitmap32& p = splitter.PaintWindow();
    EXPECT_EQ(p.GetPixel(3, 0), clWhite32);
    EXPECT_EQ(p.GetPixel(0, 3), clWhite32);
    EXPECT_EQ(p.GetPixel(3, 5), clGray32);
    EXPECT_EQ(p.GetPixel(39, 3), clGray32);
}

class TCanvasLayout : public TDicomMultiLayoutViewer {
public:
    using TCustomControl::Canvas;
};

// Oracle: lines at column c x width / columns and row r x height / rows (rounded), the
// number in a font of min(width, height) / 8 points centred; nothing of it once split.
TEST(LayoutPaintTest, LeafShowsItsGridLinesAndNumber) {
    TCanvasLayout leaf;
    leaf.SetBounds(0, 0, 160, 120);
    leaf.SetLayoutRows(2);
    leaf.SetLayoutColumns(3);
    TRecordingTextSink sink;
    leaf.Canvas().SetTextSink(&sink);
    const TPlmBitmap32& p = leaf.PaintWindow();
    for (int x : {53, 107})
        for (int y : {0, 10, 119}) EXPECT_EQ(p.GetPixel(x, y), clBlack32) << x << "," << y;
    for (int x : {0, 30, 159}) EXPECT_EQ(p.GetPixel(x, 60), clBlack32) << x;
    EXPECT_EQ(p.GetPixel(52, 10), clBtnFace32);
    EXPECT_EQ(p.GetPixel(10, 59), clBtnFace32);
    ASSERT_EQ(sink.Records.size(), 1u);
    const TTextRecord& text = sink.Records[0];
    EXPECT_EQ(text.Text, "0");
    EXPECT_EQ(text.Font.Size(), 15);
    EXPECT_LE(std::abs(text.X + text.Width / 2 - 80), 1);
    EXPECT_LE(std::abs(text.Y + text.Height / 2 - 60), 1);
    int black = 0;
    for (int y = text.Y; y < text.Y + text.Height; ++y)
        for (int x = text.X; x < text.X + text.Width; ++x) black += p.GetPixel(x, y) == clBlack32 && x != 53;
    EXPECT_GT(black, 10);
    EXPECT_EQ(leaf.Caption, "0");

    // the second leaf of a split shows 1
    leaf.SplitVertical();
    sink.Clear();
    const TPlmBitmap32& split = leaf.PaintWindow();
    EXPECT_TRUE(sink.Records.empty());
    EXPECT_EQ(split.GetPixel(53, 10), clBtnFace32);
    EXPECT_EQ(leaf.Second()->LeafNumber(), 1);
}

} // namespace
} // namespace vistrel
