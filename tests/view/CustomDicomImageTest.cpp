// The image pane: refresh and placement against numpy, the mouse tools as scripts, the
// window/level rule, selections under every orientation, the reset's sources, the draft
// resampler, the watched list, and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ResamplerKind.h"
#include "ViewTestUtil.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_PixelProbe.h"
#include "dicom/dataset/DCM_ViewState.h"
#include "dicom/view/CustomDicomImage.h"
#include "dicom/view/PaneWindows.h"
#include "dicom/view/ViewCursors.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "tests/view/PanePixelOracle.h"
#include "platform/runtime/Rounding.h"

namespace vistrel {
namespace {

// A pane that records the calls of the pane's key and probe handling.
class TTestPane : public TDicomView {
public:
    // How often each overridden action was called. The overrides below only count and do not call
    // the base, so a stack step leaves the shown data set as it is.
    int Next = 0, Prior = 0, Magnifier = 0, Probe = 0;
    // Off: the window picture is the placed bitmap alone.
    bool Overlays = true;
    // Both paths keep the pane's own paint order. With Overlays off, the picture can be compared
    // pixel by pixel with an oracle that knows nothing of labels and marks.
    void PaintOverlays(TPlmBitmap32& buffer, int stageNum) override {
        if (Overlays) TDicomView::PaintOverlays(buffer, stageNum);
    }
    void NextImage() override { ++Next; }
    void PriorImage() override { ++Prior; }
    void ShowMagnifier(int, int) override { ++Magnifier; }
    void ShowProbeValue(int, int) override { ++Probe; }
    void SetDown(TPoint down, TPoint drag) {
        FDownPoint = down;
        FDragPoint = drag;
    }
};

// Stands in for the grid that holds the pane. It starts at image 5, so a step forward sets 6 and a
// step back from there sets 5, and Sets keeps the order of the calls.
struct TFakeGrid : TDicomPaneViewer {
    int Current = 5;
    std::vector<int> Sets;
    int GetCurrentImage() override { return Current; }
    void SetCurrentImage(int index) override {
        Sets.push_back(index);
        Current = index;
    }
    void ViewDragDrop(TCustomDicomImage&, TObject*) override {}
};

// Takes the place of the window factory for a test's duration and keeps the arguments of each
// call, so a tool's result is read from the vectors and no window opens.
struct TRecordingWindows : TPaneWindowFactory {
    std::vector<std::pair<TPoint, TPoint>> Profiles;
    std::vector<TRect> Plots;
    void ShowLineProfile(TObject&, TDicomAttributes&, TPoint from, TPoint to) override {
        Profiles.push_back({from, to});
    }
    void ShowSurfacePlot(TObject&, TDicomAttributes&, const TRect& r) override { Plots.push_back(r); }
};

class PaneTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the tests share one set of generated files. A test may add
    // its own output there, but under a name that clashes with no input file.
    static void SetUpTestSuite() {
        Dir = new test::TTempDir;
        ASSERT_EQ(test::Run(test::Python() + " " + test::SourceFile("tests/view/make_pane_files.py") + " " +
                            Dir->File("")),
                  0);
    }
    // The suite owns Dir through a plain pointer. It is cleared after the delete so that File
    // cannot go on using a freed directory.
    static void TearDownTestSuite() {
        delete Dir;
        Dir = nullptr;
    }
    static std::string File(const std::string& name) { return Dir->File(name); }

    void SetUp() override {
        // The factory in force is kept for TearDown. The recording one is a member of the fixture,
        // so leaving it installed would leave a dangling pointer once the test object is gone.
        previousWindows = SetPaneWindowFactory(&windows);
        LoadViewCursors();
    }
    void TearDown() override { SetPaneWindowFactory(previousWindows); }

    // The pane showing the first data set of a new list of these files.
    void Show(std::initializer_list<std::string> names, int w = 800, int h = 600) {
        // The old pane goes before the old list does, because the list is replaced one line later.
        // The next test or loop pass therefore starts with a fresh pane, with no tool, handler or
        // drag left over.
        pane = std::make_unique<TTestPane>();
        list = std::make_unique<TDicomDatasets>();
        for (const std::string& n : names) list->AddFromFile(File(n));
        // The size is set before the data set is chosen, so the scale that several tests read
        // straight after Show is already the fit for w by h.
        pane->SetBounds(0, 0, w, h);
        pane->SetDicomDatasets(list.get());
        pane->SetDatasetIndex(0);
    }
    // Dereferences what the pane shows, so call it only while a data set is selected. The
    // reference belongs to the current list and must not be kept across another Show.
    TDicomImage& Image() { return *pane->Image(); }

    // One whole gesture. The press and the release carry only the modifier keys, while the move
    // also carries the bit of the held button. The paint in between lets the pane finish what the
    // move left pending before the button comes up.
    void Drag(TMouseButton b, TShiftState s, TPoint from, TPoint to, bool paintBetween = true) {
        pane->MouseDown(b, s, from.X, from.Y);
        pane->MouseMove(s | (b == mbLeft ? ssLeft : b == mbRight ? ssRight : ssMiddle), to.X, to.Y);
        if (paintBetween) pane->PaintWindow();
        pane->MouseUp(b, s, to.X, to.Y);
    }

    // Static because the suite hooks are static and gtest builds a new fixture object for each
    // test.
    static test::TTempDir* Dir;
    TScriptedUiServices ui;
    // Built from ui, so ui must stay declared above it. Members die in reverse order, which also
    // ends the scope before the object it refers to.
    TUiServicesScope uiScope{ui};
    TRecordingWindows windows;
    TPaneWindowFactory* previousWindows = nullptr;
    // Declared before the pane so that the pane is destroyed first, while the list it watches
    // still exists.
    std::unique_ptr<TDicomDatasets> list;
    std::unique_ptr<TTestPane> pane;
};

test::TTempDir* PaneTest::Dir = nullptr;

// Oracle: vistrel-render's BMP of the frame resampled by numpy (pane_oracle.py) into the
// rectangle the pane reports, on a black pane.
TEST_F(PaneTest, RefreshFitsCentresAndEqualsNumpyResample) {
    const std::string bmp = File("ct.bmp");
    ASSERT_EQ(test::Run(std::string(VISTREL_BINARY_DIR) + "/bin/vistrel-render " + File("ct512.dcm") + " 0 " + bmp), 0);
    struct TCase {
        TMagnificationType Type;
        const char* Kind;
    };
    // Each pass pairs a magnification type with the oracle's name for the same resampling.
    for (TCase c : {TCase{mftNONE, "nearest"}, TCase{mftBILINEAR, "linear"}}) {
        Show({"ct512.dcm"});
        pane->Overlays = false;
        Image().MagnificationType = c.Type;
        // The magnification type is written straight into the field, so the geometry is marked as
        // changed by hand for the refresh to take it up.
        SetGeometryChanged(Image(), true);
        pane->RefreshImage();
        // The pane is 800 by 600 and the image 512 square, so height limits the fit: 600 / 512 =
        // 1.171875. The picture is then 600 wide and is centred with (800 - 600) / 2 = 100 columns
        // at the left and none at the top.
        EXPECT_FLOAT_EQ(pane->Scale(), 600.0f / 512);
        EXPECT_EQ(pane->BitmapLeft(), 100);
        EXPECT_EQ(pane->BitmapTop(), 0);
        const TRect r = pane->GetBitmapRect();
        EXPECT_EQ(r, (TRect{100, 0, 700, 600}));
        const std::string raw = File(std::string("pane-") + c.Kind + ".raw");
        ASSERT_EQ(test::Run(test::Python() + " " + test::SourceFile("tests/view/pane_oracle.py") + " " + bmp +
                            " 800 600 100 0 600 600 " + c.Kind + " " + raw),
                  0);
        // A result of -1 means that no pixel differs. Everything outside the rectangle is compared
        // too, so the black border is part of the check.
        EXPECT_EQ(test::FirstDifference(pane->PaintWindow(), test::ReadRaw32(raw, 800, 600)), -1) << c.Kind;
    }
    // zoom 2 with pans: the offsets are pan x Scale
    SetZoom(Image(), 2);
    SetPanX(Image(), -30);
    SetPanY(Image(), 12.5);
    pane->RefreshImage();
    // The scale is 2.34375, so the pan of -30 gives a left offset of -70.3125 and the pan of 12.5
    // gives a top offset of 29.296875. The pane keeps the fractions, while the image's mapping
    // holds the rounded left edge, -70.
    const float scale = 2 * 600.0f / 512;
    EXPECT_FLOAT_EQ(pane->Scale(), scale);
    EXPECT_FLOAT_EQ(pane->BitmapLeft(), -30 * scale);
    EXPECT_FLOAT_EQ(pane->BitmapTop(), 12.5f * scale);
    EXPECT_EQ(Image().CoordZoom->ScreenLeft, RoundInt(-30 * scale));
}

// The background is cleared only around the picture, which its stretch covers whole: over
// a buffer filled with a marker colour, each paint is the pane colour with the picture
// stretched into its rectangle (rebuilt here on a buffer cleared whole), whether the
// picture is fitted, zoomed past the pane, panned partly out, small, or absent.
TEST_F(PaneTest, APaintLeavesNothingOfThePreviousBuffer) {
    Show({"ct512.dcm"});
    pane->Overlays = false;
    // Neither black nor the marker, so a border that was cleared to a wrong colour and one that
    // was not cleared at all both show as differences.
    pane->Color = 0xFF204060;
    constexpr TColor32 marker = 0xFFFF00FF;
    // Paints once so that the buffer has its size, then fills it with the marker and forces a
    // second paint. A pixel the second paint fails to touch keeps the marker and differs from the
    // expected bitmap, which is cleared whole before the picture is drawn.
    auto expectWholePaint = [&](const char* what) {
        pane->PaintWindow();
        pane->Buffer().Clear(marker);
        pane->Invalidate();
        const TPlmBitmap32& painted = pane->PaintWindow();
        TPlmBitmap32 expect;
        expect.SetSize(painted.Width(), painted.Height());
        expect.Clear(pane->Color);
        const TRect r = pane->GetBitmapRect();
        // With no picture the rectangle is empty, and the expected result is the pane colour
        // alone.
        if (!r.IsEmpty()) expect.Draw(r, pane->Bitmap().BoundsRect(), pane->Bitmap());
        EXPECT_EQ(test::FirstDifference(painted, expect), -1) << what;
    };
    // The cases differ in how much background stays visible. At zoom 3 the picture is 1800 pixels
    // square, larger than the pane. At zoom 1.5 the scale is about 1.758, so a pan of 250 moves
    // the left edge to about 439 and the right part of the picture falls outside the pane.
    struct TCase {
        const char* What;
        double Zoom, PanX, PanY;
    } cases[] = {{"fitted", 1, 0, 0}, {"zoomed past the pane", 3, -100, -80}, {"panned partly out", 1.5, 250, 300},
                 {"small and out at the left", 0.5, -400, 0}};
    for (const TCase& c : cases) {
        SetZoom(Image(), c.Zoom);
        SetPanX(Image(), c.PanX);
        SetPanY(Image(), c.PanY);
        SetGeometryChanged(Image(), true);
        pane->RefreshImage();
        expectWholePaint(c.What);
    }
    // Removes the picture after four paints that showed one, so the last of them must be cleared
    // away completely.
    pane->SetDatasetIndex(-1);
    expectWholePaint("no picture");
}

// A data set without pixel data, shown after a picture, shows its notice alone: nothing
// of the picture before is painted (its pixels are greys; the pane is black, the notice
// white).
TEST_F(PaneTest, ANoticeIsNotDrawnOverThePreviousPicture) {
    Show({"ct512.dcm"});
    list->AddFromFile(File("nopixels.dcm"));
    // Counts the pixels that are neither black nor white. The alpha byte is masked off first,
    // since otherwise an opaque black pixel would not compare equal to 0.
    auto greys = [&] {
        pane->Invalidate();
        const TPlmBitmap32& b = pane->PaintWindow();
        int n = 0;
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x) {
                const TColor32 c = b.GetPixel(x, y) & 0x00FFFFFF;
                n += c != 0 && c != 0x00FFFFFF;
            }
        return n;
    };
    // The control for the check below. If the picture itself gave no greys, a count of 0 after the
    // switch would prove nothing.
    ASSERT_GT(greys(), 10000);
    pane->SetDatasetIndex(1);
    EXPECT_EQ(greys(), 0);
}

// Two panes of different sizes show one image, whose view mapping is the last mapper's.
// A change of the first pane while a refresh of it waits maps the image to that pane again
// for the next reader (a mouse handler before the paint), as the change maps it at once
// when no refresh waits. Oracle: the mapping the first pane gives when nothing waits.
TEST_F(PaneTest, AChangeWhileARefreshWaitsMapsThePaneForItsNextReader) {
    Show({"ct512.dcm"}, 800, 600);
    // A second view on the same list and index, so both panes work on one image object and
    // overwrite each other's mapping. At 300 by 200 its fit is 200 / 512, against 600 / 512 for
    // the first pane.
    TDicomView other;
    other.SetBounds(0, 0, 300, 200);
    other.SetDicomDatasets(list.get());
    other.SetDatasetIndex(0);
    pane->PaintWindow();
    other.PaintWindow();
    pane->SetDisplayLabel(!pane->DisplayLabel());
    // A copy and not a reference, because the next line makes the other pane overwrite the image's
    // mapping.
    const TCoodZoom mine = *Image().CoordZoom;
    // Leaves the image mapped for the other pane, which the assertion confirms. Without this the
    // final comparison would hold even if the first pane did nothing.
    other.SetDisplayLabel(!other.DisplayLabel());
    ASSERT_NE(Image().CoordZoom->Zoom, mine.Zoom) << "the other pane maps the image its own way";

    // The refresh is requested before the label changes, so that the change arrives while the
    // refresh still waits. The label itself does not matter; toggling it is just a change that
    // makes the pane map its image.
    pane->RefreshImage();
    pane->SetDisplayLabel(!pane->DisplayLabel());
    pane->RenderNow();
    EXPECT_EQ(Image().CoordZoom->Zoom, mine.Zoom);
    EXPECT_EQ(Image().CoordZoom->ScreenLeft, mine.ScreenLeft);
    EXPECT_EQ(Image().CoordZoom->ScreenTop, mine.ScreenTop);
}

// Press-move-release scripts. Oracle: the tool table, corner rule and release rules.
TEST_F(PaneTest, MouseScripts) {
    struct TCase {
        const char* Name;
        TMouseButton Button;
        TShiftState Shift;
        TMouseInteract Left, Right;
        TPoint From, To;
        TMouseInteract RightAfter;
        TCursor CursorDuring;
        int Scrolls, Zooms, WinLevels, Popups;
    };
    // After the two tools come the press and release points, the right tool afterwards, the cursor
    // while dragging and the four call counts. A right press near a corner of the 800 by 600 pane
    // picks zoom and one in the middle picks window. The choice outlasts the release, as
    // RightAfter shows. The popup opens when the pointer ends under 3 pixels from the press: (402,
    // 302) opens it and (403, 300) does not, and a modifier makes no difference to that.
    const TCase cases[] = {
        {"left scroll", mbLeft, 0, miScroll, miWindow, {400, 300}, {410, 295}, miWindow, crSizeAll, 1, 0, 0, 0},
        {"left scroll back to start", mbLeft, 0, miScroll, miWindow, {400, 300}, {400, 300}, miWindow, crSizeAll, 0, 0, 0, 0},
        {"left window", mbLeft, 0, miWindow, miWindow, {400, 300}, {420, 300}, miWindow, crWindow, 0, 0, 1, 0},
        {"left zoom", mbLeft, 0, miZoom, miWindow, {400, 300}, {430, 330}, miWindow, crDefault, 0, 1, 0, 0},
        {"right middle window", mbRight, 0, miNone, miWindow, {400, 300}, {420, 300}, miWindow, crWindow, 0, 0, 1, 0},
        {"right corner top-left", mbRight, 0, miNone, miWindow, {10, 10}, {30, 30}, miZoom, crZoomMeno, 0, 1, 0, 0},
        {"right corner top-right", mbRight, 0, miNone, miWindow, {795, 5}, {780, 30}, miZoom, crZoomMeno, 0, 1, 0, 0},
        {"right corner bottom-left", mbRight, 0, miNone, miZoom, {5, 595}, {30, 570}, miZoom, crZoomMeno, 0, 1, 0, 0},
        {"right corner bottom-right", mbRight, 0, miNone, miZoom, {790, 590}, {770, 560}, miZoom, crZoomMeno, 0, 1, 0, 0},
        {"right back in the middle", mbRight, 0, miNone, miZoom, {400, 300}, {420, 300}, miWindow, crWindow, 0, 0, 1, 0},
        {"right shift scroll", mbRight, ssShift, miNone, miWindow, {400, 300}, {401, 301}, miScroll, crSizeAll, 1, 0, 0, 1},
        {"right alt zoom", mbRight, ssAlt, miNone, miWindow, {400, 300}, {440, 300}, miZoom, crZoomMeno, 0, 1, 0, 0},
        {"right ctrl ROI", mbRight, ssCtrl, miNone, miWindow, {300, 200}, {400, 300}, miSelectROI, crDefault, 0, 0, 1, 0},
        {"right click under 3 px", mbRight, 0, miNone, miWindow, {400, 300}, {402, 302}, miWindow, crWindow, 0, 0, 1, 1},
        {"right drag of 3 px", mbRight, 0, miNone, miWindow, {400, 300}, {403, 300}, miWindow, crWindow, 0, 0, 1, 0},
        {"middle window", mbMiddle, 0, miNone, miWindow, {400, 300}, {420, 310}, miWindow, crWindow, 0, 0, 1, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Show({"ct512.dcm"});
        // The recorder belongs to the fixture and not to the pane, so Show does not empty it and
        // popups of earlier cases would be counted again.
        ui.Calls.clear();
        pane->SetLeftMouseInteract(c.Left);
        pane->SetRightMouseInteract(c.Right);
        std::vector<std::pair<int, int>> scrolls;
        int zooms = 0, winLevels = 0;
        pane->OnImageScrollChange = [&](TObject*, int x, int y) { scrolls.push_back({x, y}); };
        // The handler compares the reported zoom with the pane's scale at the time of the call, so
        // the pane must have stored the new scale before it notifies.
        pane->OnImageZoomChange = [&](TObject* s, double z) {
            EXPECT_EQ(s, pane.get());
            EXPECT_FLOAT_EQ(float(z), pane->Scale());
            ++zooms;
        };
        // As with the zoom, the image must already hold the new window when the handler runs.
        pane->OnImageWinLevelChange = [&](TObject*, int w, int l) {
            EXPECT_EQ(w, Image().WindowWidth);
            EXPECT_EQ(l, Image().WindowCenter);
            ++winLevels;
        };
        const TShiftState held = c.Button == mbLeft ? ssLeft : c.Button == mbRight ? ssRight : ssMiddle;
        pane->MouseDown(c.Button, c.Shift, c.From.X, c.From.Y);
        pane->MouseMove(c.Shift | held, c.To.X, c.To.Y);
        // Read before the release, because the release puts the default cursor back.
        EXPECT_EQ(pane->Cursor(), c.CursorDuring);
        pane->PaintWindow();
        pane->MouseUp(c.Button, c.Shift, c.To.X, c.To.Y);
        EXPECT_EQ(pane->Cursor(), crDefault);
        EXPECT_FALSE(pane->Dragging());
        EXPECT_EQ(int(scrolls.size()), c.Scrolls);
        if (!scrolls.empty()) {
            // The scroll reports the travel from the press point: for the first case 410 - 400 =
            // 10 and 295 - 300 = -5.
            EXPECT_EQ(scrolls[0], std::make_pair(c.To.X - c.From.X, c.To.Y - c.From.Y));
        }
        EXPECT_EQ(zooms, c.Zooms);
        EXPECT_EQ(winLevels, c.WinLevels);
        EXPECT_EQ(ui.Count(TUiCallKind::Popup), c.Popups);
        EXPECT_EQ(pane->RightMouseInteract(), c.RightAfter);
    }
}

TEST_F(PaneTest, PopupOnReleaseWithoutDataSetAndCustomPopupFirst) {
    // Built by hand and not through Show, because this case needs a pane that has no list and no
    // data set.
    pane = std::make_unique<TTestPane>();
    pane->SetBounds(0, 0, 100, 100);
    int custom = 0;
    // The handler gets the pane's own popup menu as sender, not the pane.
    pane->OnCustomPopupMenuPopup = [&](TObject* s) {
        EXPECT_EQ(s, &pane->ImagePopup());
        ++custom;
    };
    // With nothing shown, even the left button's release opens the popup, although left drags over
    // a picture do not.
    pane->MouseUp(mbLeft, 0, 10, 10);  // a release without a press
    EXPECT_EQ(ui.Count(TUiCallKind::Popup), 1);
    EXPECT_EQ(custom, 1);
}

// Oracle: the window/level rule's table.
TEST_F(PaneTest, WindowLevelRule) {
    struct TCase {
        const char* Name;
        const char* File;
        const char* Modality;
        TMouseButton Button;
        TShiftState Shift;
        int Dx, Dy;
        int DWidth, DCentre;
    };
    // Moving right widens the window and moving down lowers the centre. The 8-bit rows divide the
    // travel by 3 and drop the rest, so 7 gives 2 and 2 gives 0. The CT rows take it one to one.
    // CR, DX, the right button on RX, and Ctrl multiply it by 3: with Ctrl, 2 right and 1 down
    // give +6 and -3 even on 8 bits.
    const TCase cases[] = {
        {"8-bit 2 px", "mono8.dcm", "MR", mbRight, 0, 2, 2, 0, 0},
        {"8-bit 7 px", "mono8.dcm", "MR", mbRight, 0, 7, -7, 2, 2},
        {"16-bit CT", "ct512.dcm", "CT", mbRight, 0, 2, 1, 2, -1},
        {"16-bit CR", "cr2048.dcm", "CR", mbLeft, 0, 2, 1, 6, -3},
        {"RX right", "ct512.dcm", "RX", mbRight, 0, 2, 0, 6, 0},
        {"RX left", "ct512.dcm", "RX", mbLeft, 0, 2, 0, 2, 0},
        {"RX middle", "ct512.dcm", "RX", mbMiddle, 0, 2, 0, 2, 0},
        {"DX middle", "ct512.dcm", "DX", mbMiddle, 0, 2, 0, 6, 0},
        {"Ctrl on 8 bits", "mono8.dcm", "MR", mbRight, ssCtrl, 2, 1, 6, -3},
        {"Ctrl on CT", "ct512.dcm", "CT", mbMiddle, ssCtrl, -4, 0, -12, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Show({c.File});
        // The modality is replaced in the loaded attributes, so one 16-bit CT file can serve for
        // the RX and DX rows as well.
        Image().Attributes->SetString(0x0008, 0x0060, c.Modality);
        pane->SetLeftMouseInteract(miWindow);
        // The rows hold differences, so the starting window is read after loading and the table
        // does not depend on what the files contain.
        const int w0 = Image().WindowWidth, c0 = Image().WindowCenter;
        const TShiftState held = c.Button == mbLeft ? ssLeft : c.Button == mbRight ? ssRight : ssMiddle;
        // the Ctrl press of the right button selects the ROI tool; the rule reads Ctrl at the move
        pane->MouseDown(c.Button, 0, 400, 300);
        pane->MouseMove(c.Shift | held, 400 + c.Dx, 300 + c.Dy);
        EXPECT_EQ(Image().WindowWidth - w0, c.DWidth);
        EXPECT_EQ(Image().WindowCenter - c0, c.DCentre);
        pane->MouseUp(c.Button, 0, 400 + c.Dx, 300 + c.Dy);
    }
    // two moves between paints apply once; a paint allows the next
    Show({"ct512.dcm"});
    const int w0 = Image().WindowWidth;
    // The press is at x = 400, so the move to 405 widens the window by 5. The move to 410 comes
    // while that change is still pending and adds nothing.
    pane->MouseDown(mbRight, 0, 400, 300);
    pane->MouseMove(ssRight, 405, 300);
    pane->MouseMove(ssRight, 410, 300);
    EXPECT_EQ(Image().WindowWidth - w0, 5);
    EXPECT_TRUE(pane->WindowLevelPending());
    pane->PaintWindow();
    EXPECT_FALSE(pane->WindowLevelPending());
    // Adds 3, from 5 to 8, so the travel is measured from 410. The move that was not applied still
    // moved the reference point, and its 5 pixels are not made up later.
    pane->MouseMove(ssRight, 413, 300);
    EXPECT_EQ(Image().WindowWidth - w0, 8);
    // In the fast mode the single pixel from 413 to 414 counts three times, taking the change from
    // 8 to 11. The switch is shared by the whole program, so it is turned off again right after
    // the move.
    FastWindowLevel() = true;
    pane->PaintWindow();
    pane->MouseMove(ssRight, 414, 300);
    FastWindowLevel() = false;
    EXPECT_EQ(Image().WindowWidth - w0, 11);
    pane->MouseUp(mbRight, 0, 414, 300);
}

TEST_F(PaneTest, SelectionAndProfileUnderAllOrientations) {
    const TPoint a{250, 180}, b{520, 430};
    for (int turns = 0; turns < 4; ++turns)
        for (int flips = 0; flips < 4; ++flips) {
            SCOPED_TRACE(testing::Message() << "turns " << turns << " flips " << flips);
            Show({"ct512.dcm"});
            SetRotation(Image(), turns);
            SetFlipHorizontal(Image(), flips & 1);
            SetFlipVertical(Image(), flips & 2);
            pane->RefreshImage();
            // The expected pixels come from the test helper after the refresh, because they depend
            // on the orientation the refresh has just applied.
            const TPoint ia = test::ImagePixelUnder(*pane, Image(), a), ib = test::ImagePixelUnder(*pane, Image(), b);
            auto clip = [](TPoint p) { return TPoint{std::clamp(p.X, 0, 511), std::clamp(p.Y, 0, 511)}; };
            pane->SetLeftMouseInteract(miSelect);
            Drag(mbLeft, 0, a, b);
            // A turn or flip can make the first screen point the right or bottom one in the image,
            // so the expected rectangle is built from the smaller and larger coordinates.
            EXPECT_EQ(pane->GetSelectionRect(), (TRect{std::min(ia.X, ib.X), std::min(ia.Y, ib.Y),
                                                        std::max(ia.X, ib.X), std::max(ia.Y, ib.Y)}));
            pane->SetLeftMouseInteract(miLineProfile);
            // The recorder lives as long as the test, so without this the count of exactly one
            // profile would fail from the second orientation on.
            windows.Profiles.clear();
            Drag(mbLeft, 0, a, b);
            ASSERT_EQ(windows.Profiles.size(), 1u);
            // The ends of a profile are not sorted: the first is where the drag began, whatever
            // the orientation. They are limited to 0..511, the pixels of the image.
            EXPECT_EQ(windows.Profiles[0].first, clip(ia));
            EXPECT_EQ(windows.Profiles[0].second, clip(ib));
        }
}

TEST_F(PaneTest, ProfileNeedsBothAxesAndPlotResetsTheTool) {
    Show({"ct512.dcm"});
    pane->SetLeftMouseInteract(miLineProfile);
    // The first drag is purely horizontal and the next purely vertical. With no travel on one
    // axis, neither opens a profile.
    Drag(mbLeft, 0, {100, 100}, {300, 100});
    Drag(mbLeft, 0, {100, 100}, {100, 300});
    EXPECT_TRUE(windows.Profiles.empty());
    // the line preview is an inverted line while dragging, gone after the release
    pane->MouseDown(mbLeft, 0, 120, 100);
    pane->MouseMove(ssLeft, 300, 250);
    // The preview is kept in screen coordinates, from the press point to the current pointer.
    EXPECT_EQ(pane->InvertShape(), (TInvertShape{iskLine, 120, 100, 300, 250}));
    pane->MouseUp(mbLeft, 0, 300, 250);
    EXPECT_EQ(pane->InvertShape().Kind, iskNone);
    // a plot rectangle reaching out of the image is cut to it
    pane->SetLeftMouseInteract(miSelectPlot);
    // The fitted picture starts at x = 100 and y = 0, so a press at (50, -40) lies outside it at
    // the left and the top, and both edges are cut to 0.
    Drag(mbLeft, 0, {50, -40}, {300, 200});
    ASSERT_EQ(windows.Plots.size(), 1u);
    EXPECT_EQ(windows.Plots[0].Left, 0);
    EXPECT_EQ(windows.Plots[0].Top, 0);
    EXPECT_EQ(pane->LeftMouseInteract(), miNone);
}

// Oracle: pydicom's pixels of the selected region, AutoWindowRegion's rule in numpy.
TEST_F(PaneTest, WindowFromSelectionEqualsNumpy) {
    Show({"ct512.dcm"});
    pane->SetLeftMouseInteract(miSelectROI);
    Drag(mbLeft, 0, {200, 150}, {400, 330});
    // The rectangle is still there after the release has set the window, so the script can be
    // given exactly the region the pane used.
    const TRect r = pane->GetSelectionRect();
    const std::string out = File("window.txt");
    // The right and bottom edges belong to the region, hence the + 1 in both slices. The values
    // are rescaled first and the extremes cut to whole numbers. The width is max - min and the
    // centre min + width // 2: for -100 and 201 that makes 301 and 50.
    const std::string script =
        "import pydicom,numpy as np,sys;d=pydicom.dcmread(sys.argv[1]);a=d.pixel_array.astype(float)*float(d.RescaleSlope)"
        "+float(d.RescaleIntercept);l,t,r,b=map(int,sys.argv[2:6]);v=a[t:b+1,l:r+1];mn=int(np.trunc(v.min()));"
        "mx=int(np.trunc(v.max()));w=mx-mn;open(sys.argv[6],'w').write('%d %d'%(w,mn+w//2))";
    ASSERT_EQ(test::Run(test::Python() + " -c \"" + script + "\" " + File("ct512.dcm") + " " + std::to_string(r.Left) +
                        " " + std::to_string(r.Top) + " " + std::to_string(r.Right) + " " + std::to_string(r.Bottom) +
                        " " + out),
              0);
    EXPECT_EQ(test::ReadText(out), std::to_string(Image().WindowWidth) + " " + std::to_string(Image().WindowCenter));
}

TEST_F(PaneTest, ZoomToSelection) {
    Show({"ct512.dcm"});
    pane->SetLeftMouseInteract(miSelectZoom);
    // Show has already fitted the picture, so this is 600 / 512, the base that the image's zoom is
    // measured against.
    const float fit = pane->Scale();
    // 30 screen pixels are under 32 image pixels: nothing
    Drag(mbLeft, 0, {300, 200}, {330, 230});
    // 30 / 1.171875 is about 26 image pixels on each side, so the scale must stay exactly as it
    // was.
    EXPECT_EQ(pane->Scale(), fit);
    // above it the pane shows the region: its corner at the pane's corner, its size filling it
    Drag(mbLeft, 0, {200, 100}, {400, 250});
    // the screen points over the fitted picture (offset 100, 0; scale 600 / 512)
    const TRect sel{85, 85, 256, 213};
    // Both edges count, so the region is 172 by 129 pixels. 600 / 129 and 800 / 172 both come to
    // about 4.651, so it fills the pane in both directions. Divided by the fit, that is an image
    // zoom of about 3.97.
    const int w = sel.Right - sel.Left + 1, h = sel.Bottom - sel.Top + 1;
    EXPECT_FLOAT_EQ(pane->Scale(), std::min(600.0f / h, 800.0f / w));
    EXPECT_EQ(pane->ScreenToBitmapX(0), sel.Left);
    EXPECT_EQ(pane->ScreenToBitmapY(0), sel.Top);
    EXPECT_NEAR(Image().Zoom, pane->Scale() / fit, 1e-5);
    // the buffer's top-left pixel is the bitmap's pixel there (nearest)
    const TPlmBitmap32& buffer = pane->PaintWindow();
    // At this scale one image pixel covers more than four buffer pixels, so (1, 1) still lies
    // inside the region's first pixel.
    EXPECT_EQ(buffer.GetPixel(1, 1), pane->Bitmap().GetPixel(sel.Left, sel.Top));
}

TEST_F(PaneTest, StackStepsThroughPaneOrGrid) {
    Show({"ct512.dcm"});
    pane->SetLeftMouseInteract(miStack);
    pane->MouseDown(mbLeft, 0, 400, 300);
    EXPECT_EQ(pane->Cursor(), crMultiDrag);
    // A step needs more than 20 pixels and restarts the measure where it happens. From 300, 310 is
    // too near, 321 and 342 step forward, 330 is too near and 320 steps back. The last move, from
    // 320 to 300, is exactly 20 and does nothing.
    for (int y : {310, 321, 342, 330, 320, 300}) pane->MouseMove(ssLeft, 400, y);
    EXPECT_EQ(pane->Next, 2);   // 321 and 342
    EXPECT_EQ(pane->Prior, 1);  // 300 is 42 above 342... once, at 320 (-22)
    pane->MouseUp(mbLeft, 0, 400, 300);
    TFakeGrid grid;
    // From here on the steps go to the grid. The pane's own counter must stay at 2, which the last
    // check confirms.
    pane->SetViewer(&grid);
    pane->MouseDown(mbLeft, 0, 400, 300);
    // Horizontal travel steps as well: 21 to the right takes image 5 to 6, and 22 back to the left
    // returns it to 5.
    pane->MouseMove(ssLeft, 421, 300);
    pane->MouseMove(ssLeft, 399, 300);
    pane->MouseUp(mbLeft, 0, 399, 300);
    EXPECT_EQ(grid.Sets, (std::vector<int>{6, 5}));
    EXPECT_EQ(pane->Next, 2);
}

// Oracle: the attributes make_pane_files.py wrote.
TEST_F(PaneTest, ResetDisplaySources) {
    struct TCase {
        const char* File;
        double X, Y;
        int Centre, Width;
    };
    // A centre or width of -1 stands for the value the image had when it was first shown. Where a
    // spacing is expected, X and Y differ, so swapping them would be noticed.
    const TCase cases[] = {
        {"sp_pixel.dcm", 0.025, 0.05, 40, 400},
        {"sp_imager.dcm", 0.09, 0.07, 40, 400},
        {"sp_nested.dcm", 0.25, 0.15, 40, 400},
        // no window in the file: 0 and 0, which the renderer then replaces by the frame's
        // own range, as for a newly shown image
        {"sp_none.dcm", 0, 0, -1, -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        Show({c.File});
        // Read before the image is altered below, since these are the expected values for the file
        // that has no window.
        const int freshCentre = Image().WindowCenter, freshWidth = Image().WindowWidth;
        // Every value checked afterwards is first set to something else, so a source that the
        // reset fails to read cannot pass on what loading left behind.
        Image().PixelSpacingX = Image().PixelSpacingY = 9;
        SetRotation(Image(), 1);
        SetFlipVertical(Image(), true);
        Image().SetWindowWidth(7);
        pane->ResetDisplay();
        EXPECT_NEAR(Image().PixelSpacingX, c.X, 1e-9);
        EXPECT_NEAR(Image().PixelSpacingY, c.Y, 1e-9);
        EXPECT_EQ(Image().WindowCenter, c.Centre < 0 ? freshCentre : c.Centre);
        EXPECT_EQ(Image().WindowWidth, c.Width < 0 ? freshWidth : c.Width);
        EXPECT_EQ(Image().Rotation, 0);
        EXPECT_FALSE(Image().FlipVertical);
        // The shorter fit comes from 16 image pixels on the 600 pixel side, a scale of 37.5.
        EXPECT_FLOAT_EQ(pane->Scale(), 600.0f / 16);
    }
}

TEST_F(PaneTest, DraftResamplerForWideImagesRestoredByThePress) {
    Show({"cr2048.dcm"});
    Image().MagnificationType = mftBILINEAR;
    SetGeometryChanged(Image(), true);
    pane->RefreshImage();
    // Both lambdas ask the bitmap afresh at each call, because press and release change its
    // resampler.
    auto isDraft = [&] { return test::ResamplerKind(pane->Bitmap()) == test::rkDraft; };
    auto isLinear = [&] { return test::ResamplerKind(pane->Bitmap()) == test::rkLinear; };
    EXPECT_TRUE(isLinear());
    // A plain press on the 2048 image switches to the draft resampler at once, before any move.
    pane->MouseDown(mbRight, 0, 400, 300);
    EXPECT_TRUE(isDraft());
    pane->MouseMove(ssRight | ssShift, 410, 300);
    // The release carries a modifier that the press did not have. The chosen resampler must come
    // back all the same, or the picture would stay in draft quality.
    pane->MouseUp(mbRight, ssShift, 410, 300);  // Shift pressed mid-drag
    EXPECT_TRUE(isLinear());
    // a press with a modifier keeps the chosen resampler
    pane->MouseDown(mbRight, ssShift, 400, 300);
    EXPECT_TRUE(isLinear());
    pane->MouseUp(mbRight, 0, 400, 300);
    EXPECT_TRUE(isLinear());
    // a narrow image never takes it
    Show({"ct512.dcm"});
    pane->MouseDown(mbRight, 0, 400, 300);
    EXPECT_FALSE(isDraft());
    pane->MouseUp(mbRight, 0, 400, 300);
}

TEST_F(PaneTest, WatchedListFreedAndSorted) {
    Show({"ct512.dcm", "mono8.dcm", "sp_pixel.dcm"});
    pane->SetDatasetIndex(2);
    // The SOP Instance UID identifies the data set itself, so the checks can tell whether the pane
    // followed it when its index in the list changed.
    const std::string uid = pane->GetAttributes()->GetString(0x0008, 0x0018);
    // The shown item moves from index 2 to 0, and the pane's index must move with it.
    list->Move(list->GetItem(2), 0);
    EXPECT_EQ(pane->DatasetIndex(), 0);
    EXPECT_EQ(pane->GetAttributes()->GetString(0x0008, 0x0018), uid);
    list->SortBy(TDatasetSortOrder{});
    EXPECT_EQ(pane->GetAttributes()->GetString(0x0008, 0x0018), uid);
    EXPECT_EQ(list->GetItem(pane->DatasetIndex()), list->GetItem(pane->DatasetIndex()));
    // the shown data set deleted: nothing shown
    list->Delete(pane->DatasetIndex());
    EXPECT_EQ(pane->DatasetIndex(), -1);
    EXPECT_EQ(pane->GetAttributes(), nullptr);
    pane->SetDatasetIndex(0);
    // Locked before the list goes away, to show that losing the list also releases the lock.
    pane->SetLocked(true);
    // The list is destroyed while the pane still watches it. The pane must let go of its pointer,
    // index and bitmap, and the drag and paint at the end run on that empty state.
    list.reset();
    EXPECT_EQ(pane->DicomDatasets(), nullptr);
    EXPECT_EQ(pane->DatasetIndex(), -1);
    EXPECT_FALSE(pane->Locked());
    EXPECT_TRUE(pane->Bitmap().Empty());
    Drag(mbRight, 0, {10, 10}, {40, 40});
    pane->PaintWindow();
}

TEST_F(PaneTest, ScaleStaysPositiveAndWithinTheImagesZoom) {
    Show({"ct512.dcm"});
    const float fit = pane->Scale();
    pane->SetLeftMouseInteract(miZoom);
    // a drag of 6000 px would take Scale far below 0
    Drag(mbLeft, 0, {0, 0}, {3000, 3000});
    // The limits are about 0.01 and 100 times the fitted scale, and the checks leave a little room
    // for float rounding. The image's own zoom must stop at the same place, or the next refresh
    // would jump to another size.
    EXPECT_GT(pane->Scale(), 0.0099f * fit);
    EXPECT_NEAR(pane->Scale() / fit, Image().Zoom, 1e-4);
    pane->SetWheelZoom(true);
    for (int i = 0; i < 400; ++i) pane->MouseWheel(0, 120, {0, 0});
    EXPECT_LT(pane->Scale(), 100.01f * fit);
    EXPECT_NEAR(pane->Scale() / fit, Image().Zoom, 1e-3);
    // Twice as many turns as before, since this run starts at the upper limit and has to cross the
    // whole range down to the lower one.
    for (int i = 0; i < 800; ++i) pane->MouseWheel(0, -120, {0, 0});
    EXPECT_GT(pane->Scale(), 0.0099f * fit);
    EXPECT_NEAR(pane->Scale() / fit, Image().Zoom, 1e-4);
}

TEST_F(PaneTest, BadInput) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct TCase {
        double Zoom, PanX, PanY;
    };
    for (TCase c : {TCase{nan, 0, 0}, TCase{1e300, 0, 0}, TCase{2, nan, 1e300}, TCase{2, -1e300, 5}}) {
        Show({"ct512.dcm"});
        // The fields are written directly, so the values reach the refresh without passing through
        // SetZoom, SetPanX or SetPanY.
        Image().Zoom = c.Zoom;
        Image().PanX = c.PanX;
        Image().PanY = c.PanY;
        SetGeometryChanged(Image(), true);
        pane->RefreshImage();
        EXPECT_TRUE(std::isfinite(pane->Scale()) && pane->Scale() > 0);
        EXPECT_TRUE(std::isfinite(pane->BitmapLeft()) && std::isfinite(pane->BitmapTop()));
        pane->PaintWindow();
    }
    // 1 x 1 image, a 0-size pane, moves far outside
    Show({"one.dcm"});
    // One image pixel on an 800 by 600 pane: the smaller side decides, 600 / 1.
    EXPECT_FLOAT_EQ(pane->Scale(), 600.0f);
    for (TMouseInteract tool : {miZoom, miScroll, miWindow, miLineProfile, miSelectZoom, miSelectROI, miSelectPlot,
                                miPerpendicularityLine}) {
        pane->SetLeftMouseInteract(tool);
        // The travel on each axis is 4000000000, more than a 32-bit int can hold, so each tool
        // meets coordinates whose plain difference would overflow.
        Drag(mbLeft, 0, {-2000000000, 2000000000}, {2000000000, -2000000000});
        pane->PaintWindow();
    }
    Show({"ct512.dcm"}, 0, 0);
    // The scale has to stay above 0 even when the pane has no area, because the conversion to
    // bitmap coordinates divides by it.
    EXPECT_GT(pane->Scale(), 0.0f);
    EXPECT_EQ(pane->ScreenToBitmapX(10), RoundInt(10 / pane->Scale()));
    Drag(mbRight, 0, {1, 1}, {5, 5});
    pane->ResetDisplay();
    pane->PaintWindow();
    // an empty bitmap: no layout
    pane = std::make_unique<TTestPane>();
    pane->SetBounds(0, 0, 50, 50);
    // The selection commands and the release are called with no data set, no bitmap and no press
    // before them. The scale must still be usable afterwards.
    pane->ZoomToSelection();
    pane->WindowFromSelection();
    pane->MouseUp(mbRight, 0, 1, 1);
    EXPECT_GT(pane->Scale(), 0.0f);
}

// Oracle: the annotation list's rules (two clicks make a ruler, one new-object call).
TEST_F(PaneTest, DrawKindRoutesTheListToThePane) {
    Show({"ct512.dcm"});
    pane->SetLeftMouseInteract(miWindow);
    std::vector<TDicomDrawObject*> made;
    pane->OnAfterNewDrawObject = [&](TObject* s, TDicomDrawObject* o) {
        EXPECT_EQ(s, pane.get());
        made.push_back(o);
    };
    // Choosing a kind of drawing puts the left tool back to none, so the window tool set above
    // does not compete for the clicks.
    pane->SetDrawKind(dkRuler);
    EXPECT_EQ(pane->LeftMouseInteract(), miNone);
    for (TPoint p : {TPoint{200, 200}, TPoint{400, 200}}) {
        pane->MouseDown(mbLeft, 0, p.X, p.Y);
        EXPECT_FALSE(pane->Dragging());  // the list took the press
        pane->MouseUp(mbLeft, 0, p.X, p.Y);
    }
    ASSERT_EQ(made.size(), 1u);
    // The label is filled by the time the drawing is finished, with no further call from the
    // pane's user.
    EXPECT_FALSE(made[0]->Label.empty());  // the image measured it
    // the list outlives the pane: its handlers no longer reach it
    TDicomDrawObjects* objects = Image().DrawObjects.get();
    // Only borrowed: the image owns the drawing list and the image belongs to the data set list,
    // so the pointer stays valid when the pane is destroyed on the next line.
    pane.reset();
    // Switching off and on again starts the ruler tool anew. The two clicks that follow would
    // finish a second ruler, so the unchanged count shows that the destroyed pane's handler was
    // not called.
    objects->SetDrawKind(dkNone);
    objects->SetDrawKind(dkRuler);
    objects->MouseDown(mbLeft, 0, 10, 10);
    objects->MouseUp(mbLeft, 10, 10);
    objects->MouseDown(mbLeft, 0, 50, 10);
    objects->MouseUp(mbLeft, 50, 10);
    EXPECT_EQ(made.size(), 1u);
}

TEST_F(PaneTest, ConstructionDefaultsCursorsAndSpecialKeys) {
    // A plain view with no size, list or data set, so these values come from construction alone.
    TDicomView view;
    EXPECT_EQ(view.LeftMouseInteract(), miNone);
    EXPECT_EQ(view.RightMouseInteract(), miWindow);
    EXPECT_FALSE(view.WheelZoom());
    EXPECT_EQ(view.DragMode(), 1);
    EXPECT_EQ(view.ScaleMode(), smScale);
    EXPECT_EQ(view.Color, clBlack32);
    EXPECT_TRUE(view.TabStop);
    EXPECT_EQ(view.MagnificationType(), mftNONE);
    EXPECT_EQ(view.CineTimer().Interval(), 100);
    EXPECT_FALSE(view.CineTimer().Enabled());
    EXPECT_EQ(view.KeyMark().Width(), 32);
    EXPECT_EQ(view.LockMark().Width(), 32);
    EXPECT_EQ(view.PaintStages.Count(), 3);
    // The order matters: the name at index i belongs to cursor number 1778 + i, up to 1790 for the
    // last of the 13.
    const char* names[] = {"ZOOMMENO", "ZOOMPIU", "WINDOW", "PENNA", "ROI", "HAND", "HWRITE",
                           "MOVE2", "MOVEY", "MOVE1", "MOVEX", "MOVE", "RESIZE"};
    for (int i = 0; i < 13; ++i) {
        // Asserted and not just expected, so a missing cursor ends the test before its entry is
        // read.
        ASSERT_TRUE(ScreenCursors().count(1778 + i));
        EXPECT_EQ(ScreenCursors()[1778 + i].Name, names[i]);
    }
    // The ranges are tried at both ends: VK_NUMPAD0 to VK_NUMPAD0 + 9 for the digits and VK_F1 to
    // VK_F1 + 23, which is F24.
    for (int k : {int(VK_RETURN), int(VK_SPACE), int(VK_PRIOR), int(VK_NEXT), int(VK_END), int(VK_HOME), int(VK_LEFT), int(VK_UP), int(VK_RIGHT), int(VK_DOWN),
                       int(VK_SNAPSHOT), int(VK_DELETE), int(VK_NUMPAD0), VK_NUMPAD0 + 9, int(VK_ADD), int(VK_SUBTRACT),
                       int(VK_F1), VK_F1 + 23})
        EXPECT_TRUE(TCustomDicomImage::WantSpecialKey(TKeyCode(k))) << k;
    // VK_F1 + 24 is the first code past F24, so a range check that is one too long would fail
    // here.
    for (int k : {int(VK_TAB), int(VK_ESCAPE), int('A'), int(VK_MULTIPLY), VK_F1 + 24})
        EXPECT_FALSE(TCustomDicomImage::WantSpecialKey(TKeyCode(k))) << k;
}

} // namespace
} // namespace vistrel
