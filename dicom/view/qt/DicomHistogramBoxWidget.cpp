/*
 * Hands the histogram box core to the control widget base.
 */
#include "dicom/view/qt/DicomHistogramBoxWidget.h"

namespace vistrel {

TDicomHistogramBoxWidget::TDicomHistogramBoxWidget(QWidget* parent) : TControlWidget(*FBox, parent) {}

} // namespace vistrel
