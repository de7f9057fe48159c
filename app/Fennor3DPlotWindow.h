#pragma once
// The Qt window of TPlot3DForm: the graph's widget fills a fixed dialog of the form's
// size.
#include <memory>

#include "app/Fennor3DPlot.h"
#include "dicom/view/qt/QtUiServices.h"

namespace vistrel {

class TQtPlot3DForm : public TPlot3DForm, public TQtDialog {
public:
    int ExecDialog() override;
};

// A plot form with its Qt window, for the pane's window factory.
std::unique_ptr<TPlot3DForm> NewPlot3DForm();

} // namespace vistrel
