// The split layout's widgets on the offscreen platform: the mirrored tree, removal through
// a real right click, resizing, and the "Configurar Layout" window through the Qt services.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "dicom/view/DicomMultiLayoutViewer.h"
#include "dicom/view/LayoutSetupForm.h"
#include "dicom/view/ViewCursors.h"
#include "dicom/view/qt/DicomMultiLayoutViewerWidget.h"
#include "dicom/view/qt/QtLayoutSetupForm.h"
#include "dicom/view/qt/QtText.h"
#include "dicom/view/qt/QtUiServices.h"
#include "platform/graphics/testing/ScriptedUiServices.h"

namespace vistrel {
namespace {

std::string Utf8(const QString& s) { return QStringToUtf8(s); }

QRect Bounds(const TCustomControl& c) { return {c.Left(), c.Top(), c.Width(), c.Height()}; }

void Leaves(TDicomMultiLayoutViewer& node, std::vector<TDicomMultiLayoutViewer*>& out) {
    if (node.IsSplit()) {
        Leaves(*node.First(), out);
        Leaves(*node.Second(), out);
    } else {
        out.push_back(&node);
    }
}

class LayoutWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadViewCursors();
        widget.resize(800, 600);
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    }
    // Every control of the tree has a widget at its bounds, inside its parent's widget.
    void ExpectMirrored(TDicomMultiLayoutViewer& node) {
        QWidget* parent = widget.WidgetOf(&node);
        ASSERT_NE(parent, nullptr);
        std::vector<TCustomControl*> children;
        if (node.Viewer()) children.push_back(node.Viewer());
        if (node.IsSplit()) children.insert(children.end(), {node.First(), node.Splitter(), node.Second()});
        for (TCustomControl* c : children) {
            QWidget* w = widget.WidgetOf(c);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->parentWidget(), parent);
            EXPECT_EQ(w->geometry(), Bounds(*c));
            EXPECT_TRUE(w->isVisible());
        }
        if (node.IsSplit()) {
            ExpectMirrored(*node.First());
            ExpectMirrored(*node.Second());
        }
    }

    TScriptedUiServices ui;
    TUiServicesScope scope{ui};
    TDicomMultiLayoutViewerWidget widget;
};

TEST_F(LayoutWidgetTest, MirrorsTheTreeAndFollowsResizes) {
    TDicomMultiLayoutViewer& layout = widget.Layout();
    EXPECT_EQ(layout.Width(), 800);
    EXPECT_EQ(layout.Height(), 600);
    layout.SplitGrid(2, 2);
    layout.BuildViewers();
    ExpectMirrored(layout);
    for (int i = 0; i < 4; ++i) {
        TLayoutGridWidget* grid = widget.GridWidget(layout.GetViewer(i));
        ASSERT_NE(grid, nullptr);
        ASSERT_NE(grid->ViewWidget(0), nullptr);
        EXPECT_EQ(grid->ViewWidget(0)->Pane(), layout.GetViewer(i)->GetView(0));
    }
    EXPECT_EQ(widget.WidgetOf(layout.Splitter())->cursor().shape(), Qt::SplitHCursor);
    EXPECT_EQ(widget.WidgetOf(layout.First()->Splitter())->cursor().shape(), Qt::SplitVCursor);

    widget.resize(1200, 900);
    QApplication::processEvents();
    EXPECT_EQ(layout.Width(), 1200);
    EXPECT_EQ(layout.Height(), 900);
    EXPECT_EQ(layout.First()->Width(), 600);
    ExpectMirrored(layout);

    // a split leaf's old grid stays under the new children until BuildViewers
    TDicomMultiViewer* old = layout.GetViewer(3);
    TDicomMultiLayoutViewer* leaf = layout.Second()->Second();
    leaf->SplitVertical();
    ExpectMirrored(layout);
    EXPECT_NE(widget.GridWidget(old), nullptr);
    layout.BuildViewers();
    QApplication::processEvents();
    EXPECT_EQ(widget.GridWidget(old), nullptr);
    EXPECT_EQ(layout.GetViewerCount(), 5);
    ExpectMirrored(layout);
}

// A right click on a leaf chooses "Remover divisão": the leaf, its sibling's splits and
// their widgets go while the click's own handlers are still running (ASan checks).
TEST_F(LayoutWidgetTest, RemoveSplitThroughARightClick) {
    TDicomMultiLayoutViewer& layout = widget.Layout();
    layout.SplitVertical();
    layout.Second()->SplitHorizontal();
    QWidget* leafWidget = widget.WidgetOf(layout.First());
    ASSERT_NE(leafWidget, nullptr);
    ui.PopupChoices.push_back(TDicomMultiLayoutViewer::tagRemoveSplit);
    QTest::mouseClick(leafWidget, Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_FALSE(layout.IsSplit());
    ASSERT_EQ(ui.Count(TUiCallKind::Popup), 1);
    QTest::qWait(0);
    QApplication::processEvents();
    EXPECT_TRUE(widget.findChildren<TControlWidget*>().empty());

    // split again through the popup and open the dialog with a double click
    ui.PopupChoices.push_back(TDicomMultiLayoutViewer::tagSplitHorizontal);
    QTest::mouseClick(&widget, Qt::RightButton, {}, QPoint(20, 20));
    ASSERT_TRUE(layout.IsSplit());
    ExpectMirrored(layout);
    ui.DialogScripts["TLayoutSetupForm"] = [](TUiDialog& dialog) {
        dynamic_cast<TLayoutSetupForm&>(dialog).SpinEdit2.Text = "3";
        return int(mrOk);
    };
    QTest::mouseDClick(widget.WidgetOf(layout.Second()), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(layout.Second()->LayoutColumns(), 3);
}

// The layout is rebuilt (as a hand-over from the loader may do) while a leaf's dialog runs
// its own event loop: the leaf is freed only after its double-click is over (ASan checks).
TEST_F(LayoutWidgetTest, LayoutRebuiltWhileALeafsDialogIsOpen) {
    TDicomMultiLayoutViewer& layout = widget.Layout();
    layout.SplitVertical();
    TDicomMultiLayoutViewer* leaf = layout.Second();
    QWidget* leafWidget = widget.WidgetOf(leaf);
    ASSERT_NE(leafWidget, nullptr);
    ui.DialogScripts["TLayoutSetupForm"] = [&](TUiDialog& dialog) {
        layout.SplitGrid(1, 3);
        layout.BuildViewers();
        QTest::qWait(20);  // the dialog's event loop
        dynamic_cast<TLayoutSetupForm&>(dialog).SpinEdit1.Text = "2";
        return int(mrOk);
    };
    QTest::mouseDClick(leafWidget, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(layout.GetViewerCount(), 3);
    QTest::qWait(20);
    ExpectMirrored(layout);
}

// The same while a pane's own popup menu is open: the pane's grid leaves the tree, and the
// pane's release goes on after the menu (ASan checks).
TEST_F(LayoutWidgetTest, LayoutRebuiltWhileAPanesPopupIsOpen) {
    TQtUiServices qtUi;
    TUiServicesScope qtScope{qtUi};
    TDicomMultiLayoutViewer& layout = widget.Layout();
    layout.SplitGrid(1, 2);
    layout.BuildViewers();
    TDicomViewWidget* pane = widget.GridWidget(layout.GetViewer(1))->ViewWidget(0);
    ASSERT_NE(pane, nullptr);
    bool rebuilt = false;
    QTimer::singleShot(30, [&] {
        layout.SplitGrid(1, 3);
        layout.BuildViewers();
        rebuilt = true;
        QTest::qWait(20);
        if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
    });
    QTest::mouseClick(pane, Qt::RightButton, {}, QPoint(20, 20));
    QTest::qWait(100);
    EXPECT_TRUE(rebuilt);
    EXPECT_EQ(layout.GetViewerCount(), 3);
    ExpectMirrored(layout);
}

TEST_F(LayoutWidgetTest, SplitterDragMovesTheSplit) {
    TDicomMultiLayoutViewer& layout = widget.Layout();
    layout.SplitVertical();
    QWidget* splitter = widget.WidgetOf(layout.Splitter());
    QTest::mousePress(splitter, Qt::LeftButton, {}, QPoint(3, 100));
    QMouseEvent move(QEvent::MouseMove, QPointF(-97, 100), splitter->mapToGlobal(QPointF(-97, 100)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(splitter, &move);
    QTest::mouseRelease(splitter, Qt::LeftButton, {}, QPoint(3, 100));
    EXPECT_EQ(layout.First()->Width(), 300);
    EXPECT_EQ(splitter->geometry().x(), 300);
}

// The window over its core: texts, a typed 0 reaches the core, the arrows stop at 1.
class QtLayoutSetupFormTest : public ::testing::Test {
protected:
    int Run(TQtLayoutSetupForm& form, std::function<void()> step) {
        QTimer::singleShot(0, &form, [&form, step] {
            step();
            if (form.isVisible()) form.reject();
        });
        return form.Exec();
    }
    TScriptedUiServices ui;
    TUiServicesScope scope{ui};
};

TEST_F(QtLayoutSetupFormTest, TextsAndTypedValues) {
    TLayoutSetupForm core;
    core.SpinEdit1.SetValue(2);
    core.SpinEdit2.SetValue(1);
    core.CheckBox1 = true;
    TQtLayoutSetupForm form(core);
    EXPECT_EQ(Utf8(form.windowTitle()), "Configurar Layout");
    EXPECT_EQ(Utf8(form.Label1->text()), "Linhas:");
    EXPECT_EQ(Utf8(form.Label2->text()), "Colunas:");
    EXPECT_EQ(Utf8(form.CheckBox1->text()), "Exibir rótulos com as informações da imagem");
    EXPECT_EQ(Utf8(form.CheckBox2->text()), "Limitar a uma série");
    EXPECT_EQ(Utf8(form.BitBtn1->text()), "&Ok");
    EXPECT_TRUE(form.BitBtn1->isDefault());

    const int result = Run(form, [&] {
        EXPECT_EQ(form.SpinEdit1->value(), 2);
        EXPECT_TRUE(form.CheckBox1->isChecked());
        EXPECT_FALSE(form.CheckBox2->isChecked());
        // the arrows stop at 1
        form.SpinEdit2->stepDown();
        EXPECT_EQ(form.SpinEdit2->value(), 1);
        // nothing above the largest grid a leaf takes: 999 x 999 would be refused by the grid
        EXPECT_EQ(form.SpinEdit2->maximum(), TDicomMultiViewer::MaxGridSize);
        form.SpinEdit2->selectAll();
        QTest::keyClicks(form.SpinEdit2, "999");
        EXPECT_LE(form.SpinEdit2->value(), TDicomMultiViewer::MaxGridSize);
        form.SpinEdit2->setValue(1);
        form.SpinEdit1->selectAll();
        QTest::keyClicks(form.SpinEdit1, "0");
        form.CheckBox2->setChecked(true);
        form.BitBtn1->click();
    });
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(core.SpinEdit1.Text, "0");
    EXPECT_EQ(core.SpinEdit2.Text, "1");
    EXPECT_TRUE(core.CheckBox2);

    TQtLayoutSetupForm closed(core);
    EXPECT_EQ(Run(closed, [] {}), mrCancel);
}

// The Qt services with the message box recorded instead of shown.
class TRecordingQtUi : public TQtUiServices {
public:
    TModalResult MessageBox(const std::string& text, const std::string&, TMsgBoxButtons, TMsgBoxIcon,
                            TModalResult) override {
        Messages.push_back(text);
        return mrOk;
    }
    std::vector<std::string> Messages;
};

TEST_F(QtLayoutSetupFormTest, ZeroRowsThroughTheQtServices) {
    TRecordingQtUi qtUi;
    TUiServicesScope qtScope{qtUi};
    TDicomMultiLayoutViewer layout;
    layout.SetLayoutRows(2);
    QTimer::singleShot(0, [] {
        auto* form = dynamic_cast<TQtLayoutSetupForm*>(QApplication::activeModalWidget());
        if (!form) return;
        form->SpinEdit1->selectAll();
        QTest::keyClicks(form->SpinEdit1, "0");
        form->SpinEdit2->selectAll();
        QTest::keyClicks(form->SpinEdit2, "4");
        form->BitBtn1->click();
    });
    layout.ShowLayoutSetup();
    EXPECT_EQ(qtUi.Messages, std::vector<std::string>{"0 is wrong number"});
    EXPECT_EQ(layout.LayoutRows(), 2);
    EXPECT_EQ(layout.LayoutColumns(), 4);
}

} // namespace
} // namespace vistrel
