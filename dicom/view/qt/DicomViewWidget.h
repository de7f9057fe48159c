#pragma once
// The image pane's widget: the control widget plus the pane's cursor (the screen cursor
// table's pictures or Qt's shapes), its cine timer, and the special keys it claims from
// the window's shortcuts.
#include <QCursor>
#include <memory>

#include "dicom/view/CustomDicomImage.h"
#include "dicom/view/qt/ControlWidget.h"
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

protected:
    bool event(QEvent* event) override;

private:
    TCustomDicomImage* pane_;
    std::unique_ptr<TQtTimerBinding> cineTimer_;
};

} // namespace vistrel
