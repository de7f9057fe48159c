// The pane's widget: the claimed keys win over shortcuts, the cursor follows the pane.
#include <gtest/gtest.h>

#include <memory>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include "dicom/view/ViewCursors.h"
#include "dicom/view/qt/DicomViewWidget.h"
#include "platform/graphics/testing/ScriptedUiServices.h"

namespace vistrel {
namespace {

class TKeyPane : public TDicomView {
public:
    std::vector<TKeyCode> Keys;
    void KeyDown(TKeyCode& key, TShiftState shift) override {
        Keys.push_back(key);
        TDicomView::KeyDown(key, shift);
    }
};

// Oracle: the claimed-key list; a window shortcut on the same key.
TEST(DicomViewWidget, ClaimedKeysBeatShortcuts) {
    TKeyPane pane;
    pane.SetBounds(0, 0, 120, 100);
    QWidget window;
    TDicomViewWidget widget(pane, &window);
    int shortcuts = 0;
    for (QKeySequence seq : {QKeySequence(Qt::Key_Left), QKeySequence(Qt::Key_A)}) {
        auto* action = new QAction(&window);
        action->setShortcut(seq);
        QObject::connect(action, &QAction::triggered, [&] { ++shortcuts; });
        window.addAction(action);
    }
    window.show();
    widget.setFocus();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&widget, Qt::Key_Left);
    QTest::keyClick(&widget, Qt::Key_A);
    ASSERT_EQ(pane.Keys.size(), 1u);
    EXPECT_EQ(pane.Keys[0], VK_LEFT);
    EXPECT_EQ(shortcuts, 1);  // A went to its shortcut
}

TEST(DicomViewWidget, CursorFollowsThePane) {
    LoadViewCursors();
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    TDicomView pane;
    pane.SetBounds(0, 0, 100, 100);
    TDicomViewWidget widget(pane);
    pane.SetCursor(crWindow);
    EXPECT_EQ(widget.cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(widget.cursor().hotSpot(), QPoint(15, 15));
    pane.SetCursor(crSizeAll);
    EXPECT_EQ(widget.cursor().shape(), Qt::SizeAllCursor);
    pane.SetCursor(crDefault);
    EXPECT_EQ(widget.cursor().shape(), Qt::ArrowCursor);
}

// A pane freed before its widget: the widget lets go of the pane's cine timer
// (ASan reports a use after free otherwise).
TEST(DicomViewWidget, OutlivesItsPane) {
    auto pane = std::make_unique<TDicomView>();
    pane->SetBounds(0, 0, 100, 100);
    TDicomViewWidget widget(*pane);
    pane.reset();
    EXPECT_EQ(widget.Pane(), nullptr);
}

} // namespace
} // namespace vistrel
