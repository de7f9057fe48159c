// The pane grid's widget, offscreen: a pane widget at every pane's bounds, the disabled
// indicator at the right edge, and a grid shrunk from a pane's own key press.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>

#include "dicom/view/ThumbnailDrag.h"
#include "dicom/view/ViewCursors.h"
#include "dicom/view/qt/DicomMultiViewerWidget.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "tests/view/ViewTestUtil.h"

namespace vistrel {
namespace {

// Fixture with a 2 x 2 grid over ten generated data sets. Members are destroyed in reverse order,
// so the grid goes first, while the list it points to and the scripted services are still there;
// keep grid declared last.
class DicomMultiViewerWidget : public ::testing::Test {
protected:
    void SetUp() override {
        LoadViewCursors();
        // The script writes the .dcm files into the temporary directory; a non-zero exit status
        // ends SetUp before anything is loaded.
        ASSERT_EQ(test::Run(test::Python() + " " + test::SourceFile("tests/view/make_grid_files.py") + " " +
                            dir.File("")),
                  0);
        // The order of adding fixes the indices the tests rely on: a0 is 0, a4 is 4, b0 is 6 and
        // b3 is 9.
        for (const char* n : {"a0", "a1", "a2", "a3", "a4", "a5", "b0", "b1", "b2", "b3"})
            list.AddFromFile(dir.File(std::string(n) + ".dcm"));
        // The indicator takes 16 of the 216 pixels, which leaves 200 x 100 for the panes, or 100 x
        // 50 each in a 2 x 2 grid.
        grid.resize(216, 100);
        grid.Grid().SetGrid(2, 2);
        grid.Grid().SetDicomDatasets(&list);
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }
    test::TTempDir dir;
    TScriptedUiServices ui;
    TUiServicesScope scope{ui};
    TDicomDatasets list;
    TDicomMultiViewerWidget grid;
};

TEST_F(DicomMultiViewerWidget, PaneWidgetsAtThePanesAndTheIndicatorAtTheEdge) {
    TDicomMultiViewer& core = grid.Grid();
    ASSERT_EQ(core.GetViewCount(), 4);
    for (int i = 0; i < 4; ++i) {
        TDicomViewWidget* w = grid.ViewWidget(i);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Pane(), core.GetView(i));
        EXPECT_EQ(w->parentWidget(), &grid);
        EXPECT_EQ(w->geometry(), QRect(core.GetView(i)->Left(), core.GetView(i)->Top(), 100, 50));
    }
    QScrollBar& bar = grid.ScrollBarWidget();
    EXPECT_EQ(bar.geometry(), QRect(200, 0, 16, 100));
    EXPECT_TRUE(bar.isVisible());
    EXPECT_FALSE(bar.isEnabled());
    // The range covers the data set indices, 0 to 9 for ten sets, and a page is the four panes.
    EXPECT_EQ(bar.maximum(), 9);
    EXPECT_EQ(bar.pageStep(), 4);
    // the indicator takes no input
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(8, 90));
    EXPECT_EQ(core.GetCurrentImage(), 0);
    // The other direction does work: a change in the core moves the indicator, although it is
    // disabled for the user.
    core.SetCurrentImage(5);
    EXPECT_EQ(bar.value(), 5);
}

TEST_F(DicomMultiViewerWidget, GridShrunkByAPanesOwnKey) {
    TDicomMultiViewer& core = grid.Grid();
    // The handler drops panes 1 to 3 while pane 3's widget is still delivering the key, so that
    // widget must survive until its own event handler has returned.
    core.OnViewKeyDown = [&](TObject*, TKeyCode&, TShiftState) { core.SetGrid(1, 1); };
    TDicomViewWidget* last = grid.ViewWidget(3);
    ASSERT_NE(last, nullptr);
    last->setFocus();
    QTest::keyClick(last, Qt::Key_Down);
    EXPECT_EQ(core.GetViewCount(), 1);
    // Gives work posted during the shrink its turn before the widgets are looked up again.
    QApplication::processEvents();
    EXPECT_EQ(grid.ViewWidget(1), nullptr);
    // The single pane gets the whole width left of the indicator: 216 - 16 = 200.
    EXPECT_EQ(grid.ViewWidget(0)->geometry(), QRect(0, 0, 200, 100));  // beside the indicator
}

TEST_F(DicomMultiViewerWidget, OurDragsReachTheGrid) {
    TDicomMultiViewer& core = grid.Grid();
    core.SetDragMode(2);
    QMimeData ours, theirs;
    // The payload is empty because the format alone marks the drag as ours; the source object
    // comes from the services, set by BeginDrag.
    ours.setData(TDicomMultiViewerWidget::DragMimeType, QByteArray());
    theirs.setText("x");
    // Sends one event to a pane's widget, at a point in that pane's own coordinates, and returns
    // whether it was accepted. QDragEnterEvent derives from QDropEvent, so one pointer type holds
    // both.
    auto send = [&](QEvent::Type type, QMimeData& mime, int target) {
        const QPoint at(10, 10);
        std::unique_ptr<QDropEvent> e;
        if (type == QEvent::Drop) e = std::make_unique<QDropEvent>(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        else e = std::make_unique<QDragEnterEvent>(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid.ViewWidget(target), e.get());
        return e->isAccepted();
    };
    ui.BeginDrag(*core.GetView(0));
    EXPECT_TRUE(send(QEvent::DragEnter, ours, 2));
    // A drag source is set here too, so the refusal comes from the foreign format.
    EXPECT_FALSE(send(QEvent::DragEnter, theirs, 2));
    EXPECT_TRUE(send(QEvent::Drop, ours, 2));
    ui.EndDrag();
    // pane 0's data set now stands at index 2
    EXPECT_EQ(list.GetItem(2)->Attributes->GetString(0x0020, 0x0013), "1");
    EXPECT_EQ(core.GetView(2)->DatasetIndex(), 2);
    EXPECT_FALSE(send(QEvent::Drop, ours, 1));  // no drag source

    // beside the panes (over the indicator) the grid's own OnDragOver and OnDragDrop decide
    int asked = 0, dropped = 0;
    core.OnDragOver = [&](TObject* s, TObject* source, int x, int, bool& accept) {
        EXPECT_EQ(s, &core);
        EXPECT_EQ(source, core.GetView(1));
        // The position arrives in the grid's coordinates, and the panes end at x = 200.
        EXPECT_GE(x, 200);
        ++asked;
        accept = true;
    };
    // The comparison adds 1 when the sender is the grid and 0 otherwise, so a wrong sender shows
    // up as a missing drop.
    core.OnDragDrop = [&](TObject* s, TObject*, int, int) { dropped += s == &core; };
    ui.BeginDrag(*core.GetView(1));
    // x = 208 is in the indicator's strip, 200 to 215. The event goes straight to the grid's
    // widget, so no pane handles it first.
    QDragEnterEvent enter(QPoint(208, 50), Qt::MoveAction, &ours, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&grid, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPoint(208, 50), Qt::MoveAction, &ours, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&grid, &drop);
    ui.EndDrag();
    // Entering and dropping each ask OnDragOver, so acceptance is checked again at the drop before
    // OnDragDrop runs once.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(dropped, 1);
}

// A pane widget outside any grid takes a strip's thumbnail itself. (A real QDrag cannot
// run here: the offscreen platform's drag ends at once without a drop; the xvfb test
// view_xvfb_drag drives one with xdotool.)
TEST_F(DicomMultiViewerWidget, AFreePaneWidgetTakesAThumbnail) {
    // BeginDrag takes the strip as a plain object, while the second base is what supplies the
    // thumbnail being dragged.
    struct TStrip : TObject, TThumbnailDragSource {
        TDicomDatasets* list = nullptr;
        TThumbnailDragItem DraggedThumbnail() override { return {list, tkDataset, 4, list->GetItem(4), 4}; }
    } strip;
    strip.list = &list;
    // Declared before its widget, which refers to it, so the widget is destroyed first.
    TCustomDicomImage pane;
    TDicomViewWidget widget(pane);
    widget.resize(80, 80);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QMimeData ours;
    ours.setData(TDicomViewWidget::DragMimeType, QByteArray());
    ui.BeginDrag(strip);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &ours, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPoint(5, 5), Qt::CopyAction, &ours, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &drop);
    ui.EndDrag();
    EXPECT_TRUE(drop.isAccepted());
    // The pane points to the strip's own list, not to a copy, so the list has to outlive the pane;
    // here the fixture owns it.
    EXPECT_EQ(pane.DicomDatasets(), &list);
    EXPECT_EQ(pane.DatasetIndex(), 4);
}

} // namespace
} // namespace vistrel
