/*
 * Passes the plot to TControlWidget and sets the Qt object name.
 */
#include "dicom/view/qt/XYPlotWidget.h"

namespace vistrel {

TXYPlotWidget::TXYPlotWidget(TXYPlot& plot, QWidget* parent) : TControlWidget(plot, parent) {
    setObjectName("XYPlot");
}

} // namespace vistrel
