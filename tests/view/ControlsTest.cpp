// The control core and the 32-bit paint box: bounds, the raised edge, paint stages,
// BeginUpdate/EndUpdate/Changed and when the buffer is painted.
#include <gtest/gtest.h>

#include "platform/graphics/PaintBox32.h"

namespace vistrel {
namespace {

// Checks what controls tell their host and when a paint box paints its buffer again. The recording
// host counts each notification and shifts points by a fixed offset, so a test can see which hook
// ran; the staged box further down counts buffer paints and notes the stage numbers it is given.
// Tests change a control, ask for PaintWindow and compare counts and pixels. A host must be
// detached before it goes away, because a control reports its own destruction to the host it still
// has.
struct TRecordingHost : TControlHost {
    int Invalidates = 0, Repaints = 0, Bounds = 0, Visibles = 0;
    bool Destroyed = false;
    void InvalidateControl() override { ++Invalidates; }
    void RepaintControl() override { ++Repaints; }
    void BoundsChanged() override { ++Bounds; }
    void VisibleChanged() override { ++Visibles; }
    TPoint ClientToScreen(TPoint p) override { return {p.X + 1000, p.Y + 2000}; }
    void ControlDestroyed() override { Destroyed = true; }
};

// Paints counts whole buffer paints and Stages the custom stages within them. The base
// DoPaintBuffer has to be called, as it is what fills the background and leads to DoPaintStage.
class TStagedBox : public TPlmCustomPaintBox32 {
public:
    int Paints = 0;
    std::vector<int> Stages;

protected:
    void DoPaintBuffer() override {
        ++Paints;
        TPlmCustomPaintBox32::DoPaintBuffer();
    }
    void DoPaintStage(TPlmBitmap32& buffer, int stageNum) override {
        Stages.push_back(stageNum);
        // One red pixel in the corner marks that a custom stage ran and leaves the rest to show
        // the background.
        buffer.FillRect(0, 0, 1, 1, clRed32);
    }
};

TEST(PaintBox32, BufferFollowsTheClientSize) {
    TStagedBox box;
    box.SetBounds(5, 6, 30, 20);
    EXPECT_EQ(box.Buffer().Width(), 30);
    EXPECT_EQ(box.Buffer().Height(), 20);
    // The edge takes one pixel on each side, so the 30 x 20 buffer shrinks to 28 x 18.
    box.SetRaisedEdge(true);
    EXPECT_EQ(box.Buffer().Width(), 28);
    EXPECT_EQ(box.Buffer().Height(), 18);
    // A negative width is held at 0. The edge is still on, so subtracting its two pixels must not
    // produce a negative buffer size either.
    box.SetSize(-3, 4);
    EXPECT_EQ(box.Width(), 0);
    EXPECT_TRUE(box.Buffer().Empty());
    const TPlmBitmap32& window = box.PaintWindow();  // 0 x 4 window: nothing to draw, no crash
    EXPECT_EQ(window.Width(), 0);
}

TEST(PaintBox32, StagesRunInOrderOnlyWhenTheBufferIsInvalid) {
    TStagedBox box;
    box.Color = clBlue32;
    box.PaintStages.Add().Stage = PST_CUSTOM;
    TPaintStage& designOnly = box.PaintStages.Add();
    // A stage with RunTime off is skipped but keeps its place in the list. The list starts with
    // the background stage at 0, so the custom stages report 1 and 3, and 2 is missing.
    designOnly.RunTime = false;
    box.PaintStages.Add().Stage = PST_CUSTOM;
    box.SetSize(4, 3);
    const TPlmBitmap32& w = box.PaintWindow();
    EXPECT_EQ(box.Stages, (std::vector<int>{1, 3}));
    EXPECT_EQ(w.GetPixel(0, 0), clRed32);
    EXPECT_EQ(w.GetPixel(3, 2), clBlue32);  // the background stage
    box.PaintWindow();
    EXPECT_EQ(box.Paints, 1);  // still valid
    box.Invalidate();
    box.PaintWindow();
    EXPECT_EQ(box.Paints, 2);
    box.SetSize(5, 3);  // a new size invalidates
    box.PaintWindow();
    EXPECT_EQ(box.Paints, 3);
}

TEST(PaintBox32, ChangedWaitsForTheEndOfAnUpdate) {
    TStagedBox box;
    TRecordingHost host;
    box.SetHost(&host);
    box.SetSize(4, 4);
    box.PaintWindow();
    int changes = 0;
    box.OnChange = [&](TObject* s) { changes += s == &box; };
    // Attaching the host and sizing the box may already have raised the count, so the checks are
    // made against this starting value.
    int before = host.Invalidates;
    // Updates nest. Two calls bring the count to 2, the first EndUpdate to 1, so the second
    // Changed is still held back. Changes held back are dropped, not delivered later: after the
    // count reaches 0 OnChange has still not run.
    box.BeginUpdate();
    box.BeginUpdate();
    box.Changed();
    box.EndUpdate();
    box.Changed();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(host.Invalidates, before);
    EXPECT_TRUE(box.BufferValid());
    box.EndUpdate();
    box.EndUpdate();  // unbalanced: stays at 0
    EXPECT_EQ(box.UpdateCount(), 0);
    EXPECT_EQ(changes, 0);  // EndUpdate alone does not change anything
    box.Changed();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(host.Invalidates, before + 1);
    EXPECT_FALSE(box.BufferValid());
    // The host was declared after the box and is destroyed first, so the box must let go of it
    // here or its destructor would call a dead host.
    box.SetHost(nullptr);
}

// A frame drawn straight into the buffer reaches the screen without the paint stages.
TEST(PaintBox32, FlushShowsTheBufferAsItStands) {
    TStagedBox box;
    TRecordingHost host;
    box.SetHost(&host);
    box.SetSize(6, 4);
    box.PaintWindow();
    box.Buffer().FillRect(0, 0, 6, 4, clYellow32);
    int repaints = host.Repaints;
    box.FlushPicture();
    EXPECT_EQ(host.Repaints, repaints + 1);
    EXPECT_TRUE(box.BufferValid());
    EXPECT_EQ(box.PaintWindow().GetPixel(5, 3), clYellow32);
    EXPECT_EQ(box.Paints, 1);
    // Repaint makes the buffer invalid, so the yellow drawn by hand is lost and the background
    // colour returns.
    box.Repaint();  // a repaint paints the stages again
    EXPECT_EQ(box.PaintWindow().GetPixel(5, 3), box.Color);
    EXPECT_EQ(box.Paints, 2);
    box.SetHost(nullptr);
}

TEST(Controls, RaisedEdgeAroundTheClientArea) {
    TCustomControl c;
    c.Color = clGreen32;
    c.SetRaisedEdge(true);
    c.SetSize(5, 4);
    const TPlmBitmap32& w = c.PaintWindow();
    // Light top and left, dark bottom and right, the client colour inside.
    const char* expect[] = {"LLLLD", "LGGGD", "LGGGD", "DDDDD"};
    // The dark edge wins at the two shared corners, top right and bottom left. Of the 5 x 4
    // control, 3 x 2 pixels remain for the client area.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            TColor32 want = expect[y][x] == 'L' ? clEdgeLight32 : expect[y][x] == 'D' ? clEdgeDark32 : clGreen32;
            EXPECT_EQ(w.GetPixel(x, y), want) << x << "," << y;
        }
}

TEST(Controls, HostHooksAndDetach) {
    TRecordingHost host;
    {
        TCustomControl c;
        c.SetHost(&host);
        c.SetBounds(1, 2, 3, 4);
        // Setting the same bounds, like hiding twice, changes nothing and must not notify the host
        // again; both counts are expected to be 1.
        c.SetBounds(1, 2, 3, 4);
        c.Hide();
        c.Hide();
        c.Repaint();
        EXPECT_EQ(host.Bounds, 1);
        EXPECT_EQ(host.Visibles, 1);
        EXPECT_EQ(host.Repaints, 1);
        EXPECT_EQ(c.ClientToScreen({3, 4}), (TPoint{1003, 2004}));
        c.SetHost(nullptr);
        c.SetRaisedEdge(true);
        // Without a host the control adds its own position and the edge: 3 + 1 + 1 = 5 and 4 + 2 +
        // 1 = 7.
        EXPECT_EQ(c.ClientToScreen({3, 4}), (TPoint{5, 7}));
        // Attached again so that the end of this block, where c is destroyed, is reported to the
        // host.
        c.SetHost(&host);
    }
    EXPECT_TRUE(host.Destroyed);
}

TEST(Controls, InputCallsRaiseTheirEvents) {
    TCustomControl c;
    std::vector<std::string> log;
    c.OnMouseDown = [&](TObject*, TMouseButton b, TShiftState s, int x, int y) {
        log.push_back("down " + std::to_string(b) + " " + std::to_string(s) + " " + std::to_string(x) + "," + std::to_string(y));
    };
    c.OnMouseWheel = [&](TObject*, TShiftState, int d, TPoint, bool& handled) {
        log.push_back("wheel " + std::to_string(d));
        // The handler's answer becomes the result of MouseWheel, so turning up returns true and
        // turning down false.
        handled = d > 0;
    };
    c.OnKeyDown = [&](TObject*, TKeyCode& k, TShiftState) {
        log.push_back("key " + std::to_string(k));
        // The key is passed by reference; a handler that sets it to 0 consumes it, and the caller
        // sees the 0.
        k = 0;
    };
    c.MouseDown(mbRight, ssCtrl | ssRight, 7, 8);
    EXPECT_TRUE(c.MouseWheel(0, WHEEL_DELTA, {1, 1}));
    EXPECT_FALSE(c.MouseWheel(0, -WHEEL_DELTA, {1, 1}));
    TKeyCode key = VK_NEXT;
    c.KeyDown(key, 0);
    EXPECT_EQ(key, 0);
    c.MouseUp(mbLeft, 0, 0, 0);  // no handler: nothing
    EXPECT_EQ(log, (std::vector<std::string>{"down 1 20 7,8", "wheel 120", "wheel -120", "key 34"}));
}

} // namespace
} // namespace vistrel
