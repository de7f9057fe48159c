#pragma once
// The widget of a TXYPlot.
#include "dicom/view/XYPlot.h"
#include "dicom/view/qt/ControlWidget.h"

namespace vistrel {

class TXYPlotWidget : public TControlWidget {
public:
    explicit TXYPlotWidget(TXYPlot& plot, QWidget* parent = nullptr);
};

} // namespace vistrel
