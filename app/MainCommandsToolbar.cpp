// TMainCommands: the toolbar's pictures, docking, floating and auto-hide, the status
// bar item, and the 100 ms timer that shows the commands a study window needs.
#include "app/MainCommands.h"

#include <algorithm>

#include <QAction>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QStatusBar>
#include <QToolBar>

#include "app/ToolbarFlow.h"
#include "app/core/CommandAutoHide.h"

namespace vistrel {

// Pictures and buttons are matched by position, so the image list must keep the order of
// buttonOrder_. With 40 buttons and 38 pictures, the last two keep the icons they had.
void TMainCommands::ApplyToolbarPictures(int size) {
    const QList<QImage>& pictures = host_.ToolbarImages(size);
    for (size_t i = 0; i < buttonOrder_.size(); ++i)
        if (qsizetype(i) < pictures.size()) buttonOrder_[i]->setIcon(QIcon(QPixmap::fromImage(pictures[qsizetype(i)])));
    TBToolbar1->setIconSize(QSize(size, size));
    // FloatingHeight() works from the size hints of both the toolbar and its flow, so the two icon
    // sizes must change together.
    flow_->SetIconSize(QSize(size, size));
    toolbarSize_ = size;
}

// --- The toolbar -----------------------------------------------------------------------

void TMainCommands::DockToolbar() {
    static const Qt::ToolBarArea areas[4] = {Qt::LeftToolBarArea, Qt::RightToolBarArea, Qt::TopToolBarArea,
                                            Qt::BottomToolBarArea};
    // dockTag_ indexes the table above: 0 left, 1 right, 2 top, 3 bottom. It must stay in that
    // range, which DefaultLeft1Click() ensures by clamping the tag.
    host_.Frame().addToolBar(areas[dockTag_], TBToolbar1);
    floating_ = false;
    // Removing a toolbar from the frame hides it, and auto-hide may have hidden it too, so docking
    // has to show it again.
    TBToolbar1->show();
}

void TMainCommands::FloatToolbar(int x, int y, int width) {
    QMainWindow& frame = host_.Frame();
    // Just the first call takes the toolbar out of the frame's layout and makes it a plain child
    // that setGeometry() can place; later calls only move it.
    if (!floating_) {
        frame.removeToolBar(TBToolbar1);
        TBToolbar1->setParent(&frame);
        floating_ = true;
    }
    TBToolbar1->setOrientation(Qt::Horizontal);
    const int top = frame.menuWidget() ? frame.menuWidget()->height() : 0;
    TBToolbar1->setGeometry(x, top + y, width, FloatingHeight(width));
}

int TMainCommands::FloatingHeight(int width) const {
    // the rows the buttons need at this width, with the toolbar's own frame around them
    const QSize frame = TBToolbar1->sizeHint() - flow_->sizeHint();
    // If the toolbar's hint is 210 by 40 and the flow's 200 by 32, the frame takes 10 by 8: a
    // width of 400 leaves 390 for the buttons, and 8 is added to their height.
    return flow_->ExtentFor(width - frame.width()) + frame.height();
}

void TMainCommands::AutoHide1Click() {
    AutoHide1->setChecked(!AutoHide1->isChecked());
    if (AutoHide1->isChecked()) {
        FloatToolbar(TBToolbar1->x(), TBToolbar1->y(), TBToolbar1->width());
        TBToolbar1->hide();
    } else {
        DockToolbar();
    }
}

void TMainCommands::Small1Click(QAction* item) {
    if (!item) return;
    Check(item, true);
    ApplyToolbarPictures(TagOf(item) == 0 ? 24 : TagOf(item) == 2 ? 48 : 32);
}

void TMainCommands::DefaultLeft1Click(QAction* item) {
    if (!item) return;
    Check(item, true);
    dockTag_ = std::clamp(TagOf(item), 0, 3);
    // While the toolbar floats, the new side is only kept in dockTag_ for the next DockToolbar().
    if (!floating_) DockToolbar();
}

void TMainCommands::StatusBar1Click() {
    StatusBar1->setChecked(!StatusBar1->isChecked());
    if (QStatusBar* bar = host_.FrameStatusBar()) bar->setVisible(StatusBar1->isChecked());
}

bool TMainCommands::ToolbarProcessesShortcuts() {
    if (!G2()) return false;
    QMdiArea* area = host_.FrameMdiArea();
    return area && area->subWindowList().size() > 1;
}

// --- The timer -------------------------------------------------------------------------

void TMainCommands::ShowOpenCommands() {
    for (QAction* a : {itemAbrir, itemAbrirImagem, N2, N6}) a->setVisible(true);
    ToolButton(3)->setVisible(true);
}

void TMainCommands::Timer1Timer() {
    if (AutoHide1->isChecked()) {
        QMainWindow& frame = host_.Frame();
        QStatusBar* statusBar = host_.FrameStatusBar();
        const int top = frame.menuWidget() ? frame.menuWidget()->height() : 0;
        // The menu's height is taken off, so y = 0 lies just below the menu, the origin
        // FloatToolbar() uses as well. With a menu 22 high, a cursor at 30 in the frame gives 8.
        const QPoint p = frame.mapFromGlobal(CursorSource()) - QPoint(0, top);
        const bool status = statusBar && !statusBar->isHidden();
        TAutoHideState state;
        state.Mouse = {p.x(), p.y()};
        state.ClientWidth = frame.width();
        state.ClientHeight = AutoHideHeight(frame.height() - top, status, status ? statusBar->height() : 0);
        state.ToolbarVisible = !TBToolbar1->isHidden();
        // a hidden toolbar floats with the rows it needs along the whole width
        state.ToolbarHeight = state.ToolbarVisible ? TBToolbar1->height() : FloatingHeight(state.ClientWidth);
        state.Edge = FToolbarEdge;
        const TAutoHideAction action = AutoHideStep(state);
        switch (action.Kind) {
        case TAutoHideAction::Float:
            // The edge is kept between ticks, because the next AutoHideStep() gets it back through
            // state.Edge.
            FToolbarEdge = action.Edge;
            FloatToolbar(action.Place.X, action.Place.Y, action.Width);
            TBToolbar1->show();
            TBToolbar1->raise();
            break;
        case TAutoHideAction::ShowAgain:
            TBToolbar1->show();
            TBToolbar1->raise();
            break;
        case TAutoHideAction::Hide: TBToolbar1->hide(); break;
        case TAutoHideAction::None: break;
        }
    }

    QMdiArea* area = host_.FrameMdiArea();
    const bool any = area && !area->subWindowList().isEmpty();
    for (QAction* a : {itemExportar, N5, DICOMDump1, Imageliistform1}) a->setVisible(any);
    for (QMenu* m : {Ferramentas1, Medidas1, Navegacao1, Cine1, Windows1}) m->menuAction()->setVisible(any);
    for (int n : StudyButtonNumbers) ToolButton(n)->setVisible(any);
    // This does not depend on the window count: the opening commands stay visible when the last
    // study window has gone.
    ShowOpenCommands();
}

} // namespace vistrel
