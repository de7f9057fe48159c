/*
 * Shows the profile form in a dialog that lives for one ExecDialog call.
 */
#include "app/QzLineProfileWindow.h"

#include "app/FormDialog.h"
#include "dicom/view/qt/XYPlotWidget.h"

namespace vistrel {

int TQtLineProfileForm::ExecDialog() {
    TFormDialog dialog("LineProfileForm", FormWidth, FormHeight, [this] { FormShow(); }, [this] { return Caption; });
    // Declared after its parent dialog, so it is destroyed first and the dialog does not try to
    // delete a stack object.
    TXYPlotWidget plot(sp_XYPlot1, &dialog);
    return dialog.exec() == QDialog::Accepted ? mrOk : mrCancel;
}

std::unique_ptr<TLineProfileForm> NewLineProfileForm() { return std::make_unique<TQtLineProfileForm>(); }

} // namespace vistrel
