// Floods of Down keys and wheel steps on the pane of a 1 x 1 grid, offscreen: every step
// moves the grid and raises its events as it comes, but only the slice painted when the
// events have run is decoded. Oracles: the slice's uncompressed twin (make_flood_files.py's
// rNNN.dcm) shown by a pane of its own; decoded frames counted by their Decoded flags; the
// decoder's box text for the broken slice as a pane of its own gives it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DicomImageData.h"
#include "dicom/view/ViewCursors.h"
#include "dicom/view/qt/DicomMultiViewerWidget.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "tests/view/ViewTestUtil.h"

namespace vistrel {
namespace {

constexpr int kSlices = 40;
constexpr int kBroken = 20;
constexpr int kPane = 200;

std::string Numbered(const std::string& prefix, int k) {
    const std::string n = std::to_string(k);
    return prefix + std::string(3 - n.size(), '0') + n + ".dcm";
}

class KeyFlood : public ::testing::Test {
protected:
    void SetUp() override {
        LoadViewCursors();
        ASSERT_EQ(test::Run(test::Python() + " " + test::SourceFile("tests/view/make_flood_files.py") + " " +
                            dir.File("") + " " + std::to_string(kSlices) + " " + std::to_string(kBroken)),
                  0);
        DecodeMessageBox() = [this](const std::string& text) { boxes.push_back(text); };
    }
    void TearDown() override { DecodeMessageBox() = nullptr; }

    // The JPEG series (slice kBroken replaced by file, when given) in a grid that has
    // painted its first slice.
    void Show(const std::string& broken = "") {
        for (int k = 0; k < kSlices; ++k)
            list.AddFromFile(!broken.empty() && k == kBroken ? dir.File(broken) : dir.File(Numbered("j", k)));
        ASSERT_EQ(list.GetCount(), kSlices);
        grid.resize(kPane + TGridScrollBar::Width, kPane);
        grid.Grid().SetDisplayLabel(false);
        grid.Grid().SetDicomDatasets(&list);
        grid.Grid().OnCurrentImageTo = [this](TObject*, int from, int to) { steps.emplace_back(from, to); };
        grid.Grid().OnDatasetChanged = [this](TObject*) { ++changes; };
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
        QApplication::processEvents();
        ASSERT_EQ(Decoded(), 1);
    }

    TCustomDicomImage& Pane() { return *grid.Grid().GetView(0); }
    QWidget* PaneWidget() { return grid.ViewWidget(0); }

    int Decoded() {
        int n = 0;
        for (int i = 0; i < list.GetCount(); ++i)
            if (TDicomImageData* frame = list.GetItem(i)->Attributes->ImageData()->GetFrame(0); frame && frame->Decoded) ++n;
        return n;
    }

    void Keys(Qt::Key key, int count) {
        for (int i = 0; i < count; ++i) QTest::keyClick(PaneWidget(), key);
    }

    // What a pane of the same size shows for file alone.
    TPlmBitmap32 Oracle(const std::string& file) {
        TDicomDatasets one;
        one.AddFromFile(file);
        TCustomDicomImage alone;
        alone.SetBounds(0, 0, Pane().Width(), Pane().Height());
        alone.SetDisplayLabel(Pane().DisplayLabel());
        alone.SetDisplayRuler(Pane().DisplayRuler());
        alone.SetDisplayBottomRuler(Pane().DisplayBottomRuler());
        alone.SetDisplayRightRuler(Pane().DisplayRightRuler());
        alone.SetDicomDatasets(&one);
        alone.SetDatasetIndex(0);
        TPlmBitmap32 picture;
        picture.Assign(alone.PaintWindow());
        return picture;
    }

    // The pane's own last paint (by the event loop) shows slice k as its twin does.
    void ExpectPainted(int k, const std::string& oracleFile) {
        SCOPED_TRACE(k);
        EXPECT_EQ(Pane().DatasetIndex(), k);
        EXPECT_EQ(Pane().GetAttributes(), list.GetItem(k)->Attributes.get());
        ASSERT_TRUE(Pane().BufferValid()) << "the event loop did not paint the pane";
        EXPECT_EQ(test::FirstDifference(Pane().Buffer(), Oracle(oracleFile)), -1);
    }

    // The grid's events, one per step, each from the slice before.
    void ExpectSteps(int from, int to) {
        const int step = to > from ? 1 : -1;
        ASSERT_EQ(int(steps.size()), (to - from) * step);
        for (size_t i = 0; i < steps.size(); ++i)
            EXPECT_EQ(steps[i], std::make_pair(from + step * int(i), from + step * int(i + 1))) << i;
        EXPECT_EQ(changes, int(steps.size()));
        steps.clear();
        changes = 0;
    }

    test::TTempDir dir;
    TScriptedUiServices ui;
    TUiServicesScope scope{ui};
    TDicomDatasets list;
    TDicomMultiViewerWidget grid;
    std::vector<std::pair<int, int>> steps;
    int changes = 0;
    std::vector<std::string> boxes;
};

TEST_F(KeyFlood, DownKeysDecodeOnlyThePaintedSlice) {
    Show();
    Keys(Qt::Key_Down, kSlices - 1);
    EXPECT_EQ(grid.Grid().GetCurrentImage(), kSlices - 1);
    ExpectSteps(0, kSlices - 1);
    EXPECT_EQ(Decoded(), 1) << "a step decoded before the paint";
    QApplication::processEvents();
    EXPECT_EQ(Decoded(), 2);
    ExpectPainted(kSlices - 1, dir.File(Numbered("r", kSlices - 1)));
    // a step back decodes the one slice it paints
    Keys(Qt::Key_Up, 1);
    QApplication::processEvents();
    EXPECT_EQ(Decoded(), 3);
    ExpectSteps(kSlices - 1, kSlices - 2);
    ExpectPainted(kSlices - 2, dir.File(Numbered("r", kSlices - 2)));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(KeyFlood, WheelStepsDecodeOnlyThePaintedSlice) {
    Show();
    const QPointF at(kPane / 2.0, kPane / 2.0);
    auto wheel = [&](int delta, int count) {
        for (int i = 0; i < count; ++i) {
            QWheelEvent e(at, PaneWidget()->mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(PaneWidget(), &e);
        }
    };
    wheel(-120, 25);
    ExpectSteps(0, 25);
    QApplication::processEvents();
    EXPECT_EQ(Decoded(), 2);
    ExpectPainted(25, dir.File(Numbered("r", 25)));
    wheel(120, 10);
    ExpectSteps(25, 15);
    QApplication::processEvents();
    EXPECT_EQ(Decoded(), 3);
    ExpectPainted(15, dir.File(Numbered("r", 15)));
}

// The broken slice stepped over is never decoded (no box); painted, it gives its box once
// and the picture a pane of its own shows for it, and the flood goes on past it.
TEST_F(KeyFlood, ABrokenSliceInTheFlood) {
    Show("broken.dcm");
    Keys(Qt::Key_Down, kSlices - 1);
    QApplication::processEvents();
    ExpectSteps(0, kSlices - 1);
    EXPECT_TRUE(boxes.empty());
    ExpectPainted(kSlices - 1, dir.File(Numbered("r", kSlices - 1)));

    Keys(Qt::Key_Up, kSlices - 1 - kBroken);
    QApplication::processEvents();
    ExpectSteps(kSlices - 1, kBroken);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("does not fit the image of 64x64"), std::string::npos) << boxes[0];
    EXPECT_EQ(Decoded(), 3);
    const std::vector<std::string> ours = std::exchange(boxes, {});
    ExpectPainted(kBroken, dir.File("broken.dcm"));
    EXPECT_EQ(boxes, ours) << "a pane of its own gives the same box";
    boxes.clear();

    Keys(Qt::Key_Up, kBroken);
    QApplication::processEvents();
    ExpectSteps(kBroken, 0);
    EXPECT_TRUE(boxes.empty()) << "the broken slice is decoded once";
    ExpectPainted(0, dir.File(Numbered("r", 0)));
}

// A slice whose stream does not begin as JPEG does: stepped over, nothing; painted, its
// error reaches the error box once, the grid's steps onto it and past it raise their
// events, and the slices after it are painted.
TEST_F(KeyFlood, AnUndecodableSliceInTheFlood) {
    Show("nostart.dcm");
    Keys(Qt::Key_Down, kSlices - 1);
    QApplication::processEvents();
    ExpectSteps(0, kSlices - 1);
    EXPECT_TRUE(ui.ErrorMessages().empty());
    ExpectPainted(kSlices - 1, dir.File(Numbered("r", kSlices - 1)));

    Keys(Qt::Key_Up, kSlices - 1 - kBroken);
    QApplication::processEvents();
    ExpectSteps(kSlices - 1, kBroken);
    EXPECT_EQ(ui.ErrorMessages(), std::vector<std::string>{"Decompress error for jpeg"});
    Keys(Qt::Key_Up, 1);
    QApplication::processEvents();
    ExpectSteps(kBroken, kBroken - 1);
    EXPECT_EQ(ui.ErrorMessages().size(), 1u);
    ExpectPainted(kBroken - 1, dir.File(Numbered("r", kBroken - 1)));
}

} // namespace
} // namespace vistrel
