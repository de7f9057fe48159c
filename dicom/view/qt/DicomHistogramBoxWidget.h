#pragma once
// The histogram box's widget: owns its core and shows its picture; the core follows the
// widget's size (a resize redraws the histogram).
#include <memory>

#include "dicom/view/DicomHistogramBox.h"
#include "dicom/view/qt/ControlWidget.h"

namespace vistrel {

// Made before the widget base, so the base can take the core.
struct TDicomHistogramBoxOwner {
    std::unique_ptr<TDicomHistogramBox> FBox = std::make_unique<TDicomHistogramBox>();
};

class TDicomHistogramBoxWidget : private TDicomHistogramBoxOwner, public TControlWidget {
public:
    explicit TDicomHistogramBoxWidget(QWidget* parent = nullptr);

    TDicomHistogramBox& Box() { return *FBox; }
};

} // namespace vistrel
