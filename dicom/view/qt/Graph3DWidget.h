#pragma once
// The widget of a TGraph3D: the control widget, plus the animation's pause (pending Qt
// events run, then a sleep) and the cursor test against this widget.
#include "dicom/view/Graph3D.h"
#include "dicom/view/qt/ControlWidget.h"

namespace vistrel {

class TGraph3DWidget : public TControlWidget {
public:
    explicit TGraph3DWidget(TGraph3D& graph, QWidget* parent = nullptr);
    ~TGraph3DWidget() override;
};

} // namespace vistrel
