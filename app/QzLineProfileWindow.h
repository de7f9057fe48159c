#pragma once
// The Qt window of TLineProfileForm: the plot's widget fills a fixed dialog of the
// form's size.
#include <memory>

#include "app/QzLineProfile.h"
#include "dicom/view/qt/QtUiServices.h"

namespace vistrel {

class TQtLineProfileForm : public TLineProfileForm, public TQtDialog {
public:
    int ExecDialog() override;
};

// A profile form with its Qt window, for the pane's window factory.
std::unique_ptr<TLineProfileForm> NewLineProfileForm();

} // namespace vistrel
