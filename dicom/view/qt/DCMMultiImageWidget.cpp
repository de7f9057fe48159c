/*
 * Shows the strip core and its range bar, and copies the core's Cursor to Qt after each mouse
 * press, move and release.
 */
#include "dicom/view/qt/DCMMultiImageWidget.h"

#include "dicom/view/qt/DicomViewWidget.h"

namespace vistrel {

TDCMMultiImageWidget::TDCMMultiImageWidget(QWidget* parent)
    : TControlWidget(*FStrip, parent), FRangeBarWidget(std::make_unique<TControlWidget>(FStrip->RangeBar(), this)) {}

// The bar's widget goes before the core that owns the bar.
TDCMMultiImageWidget::~TDCMMultiImageWidget() { FRangeBarWidget.reset(); }

// Called after the base handler, so a Cursor the core changed during the event shows at once. For
// crDefault the widget falls back to its parent's cursor.
void TDCMMultiImageWidget::FollowCursor() {
    if (FStrip->Cursor == crDefault)
        unsetCursor();
    else
        setCursor(QtCursor(FStrip->Cursor));
}

void TDCMMultiImageWidget::mousePressEvent(QMouseEvent* event) {
    TControlWidget::mousePressEvent(event);
    FollowCursor();
}

void TDCMMultiImageWidget::mouseMoveEvent(QMouseEvent* event) {
    TControlWidget::mouseMoveEvent(event);
    FollowCursor();
}

void TDCMMultiImageWidget::mouseReleaseEvent(QMouseEvent* event) {
    TControlWidget::mouseReleaseEvent(event);
    FollowCursor();
}

} // namespace vistrel
