/*
 * Lends the graph two callbacks, a pause that lets Qt handle events and a test for the mouse over
 * this widget, and takes them back on destruction.
 */
#include "dicom/view/qt/Graph3DWidget.h"

#include <QCoreApplication>
#include <QCursor>
#include <QThread>

namespace vistrel {

TGraph3DWidget::TGraph3DWidget(TGraph3D& graph, QWidget* parent) : TControlWidget(graph, parent) {
    setObjectName("Graph3D");
    graph.ScrollPause = [](TGraph3D&, int ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (ms > 0) QThread::msleep(unsigned(ms));
    };
    graph.CursorOverControl = [this] { return isVisible() && rect().contains(mapFromGlobal(QCursor::pos())); };
}

TGraph3DWidget::~TGraph3DWidget() {
    // CursorOverControl captures the widget, so a graph that lives on must lose it; with no core
    // left the cast gives nullptr.
    if (auto* graph = dynamic_cast<TGraph3D*>(Core())) {
        graph->ScrollPause = nullptr;
        graph->CursorOverControl = nullptr;
    }
}

} // namespace vistrel
