#pragma once
// The image pane's widget: the control widget plus the pane's cursor (the screen cursor
// table's pictures or Qt's shapes), its cine timer, the windows of its probe hint and
// magnifier, the special keys it claims from the window's shortcuts, and drags of our own
// mime type, asked of the pane.
#include <QCursor>
#include <memory>

#include "dicom/view/CustomDicomImage.h"
#include "dicom/view/qt/ControlWidget.h"
#include "dicom/view/qt/FloatingToolWidget.h"
#include "dicom/view/qt/QtTimer.h"

namespace vistrel {

// A cursor number as Qt shows it: a picture of the screen cursor table, else the shape of
// a built-in number, else the arrow.
QCursor QtCursor(TCursor cursor);

class TDicomViewWidget : public TControlWidget {
public:
    explicit TDicomViewWidget(TCustomDicomImage& pane, QWidget* parent = nullptr);
    ~TDicomViewWidget() override;

    // nullptr once the pane is gone.
    TCustomDicomImage* Pane() const;
    // The top-level windows of the pane's probe hint and magnifier.
    TFloatingToolWidget& HintWidget() const { return *hintWidget_; }
    TFloatingToolWidget& MagnifierWidget() const { return *magnifierWidget_; }

    // The in-process drag's mime type (the source is the UI services' DragSource()).
    static constexpr const char* DragMimeType = "application/x-vistrel-object";

    // The pane's cine timer goes with the pane.
    void ControlDestroyed() override;

protected:
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The pane's DragOver at the event's point; false for other drags.
    bool AskDragOver(QDropEvent& event);

    TCustomDicomImage* pane_;
    std::unique_ptr<TQtTimerBinding> cineTimer_;
    std::unique_ptr<TFloatingToolWidget> hintWidget_;
    std::unique_ptr<TFloatingToolWidget> magnifierWidget_;
};

} // namespace vistrel
