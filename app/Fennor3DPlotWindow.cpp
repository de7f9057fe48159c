/*
 * Runs the plot form as a fixed-size modal dialog. TFormDialog gets FormShow and the caption as
 * callbacks, and the graph widget, declared after the dialog, is destroyed before it. Graph3D1
 * belongs to the form and outlives both, so scrolling still under way when exec returns is stopped
 * here.
 */
#include "app/Fennor3DPlotWindow.h"

#include "app/FormDialog.h"
#include "dicom/view/qt/Graph3DWidget.h"

namespace vistrel {

int TQtPlot3DForm::ExecDialog() {
    TFormDialog dialog("Plot3DForm", FormWidth, FormHeight, [this] { FormShow(); }, [this] { return Caption; });
    TGraph3DWidget graph(Graph3D1, &dialog);
    const int result = dialog.exec() == QDialog::Accepted ? mrOk : mrCancel;
    if (Graph3D1.Scrolling()) Graph3D1.StopScrolling();
    return result;
}

std::unique_ptr<TPlot3DForm> NewPlot3DForm() { return std::make_unique<TQtPlot3DForm>(); }

} // namespace vistrel
