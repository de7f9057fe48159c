// TMainCommands: the pictures that leave the program, "Exportar...." to JPEG or bitmap
// files and the copy of the active pane to the clipboard; the save dialog of the export.
#include "app/MainCommands.h"

#include <memory>

#include <QFile>
#include <QFileDialog>
#include <QMainWindow>

#include "app/WorkingDialog.h"
#include "app/core/ExportImages.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/view/CustomDicomImage.h"
#include "dicom/view/qt/QtText.h"

namespace vistrel {

namespace {

// The busy box of the export over TWorkingDialog.
class TWorkingBusyBox : public TExportBusyBox {
public:
    void Show(const std::string& text) override { dialog_ = std::make_unique<TWorkingDialog>(text); }
    void SetText(const std::string& text) override {
        if (dialog_) dialog_->SetText(text);
    }
    void Close() override {
        if (dialog_) dialog_->Close();
        dialog_.reset();
    }

private:
    std::unique_ptr<TWorkingDialog> dialog_;
};

} // namespace

int TSaveFileDialog::ExecDialog() {
    QFileDialog dialog(Parent, UiTextToQString(Title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList parts = UiTextToQString(Filter).split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) filters << parts[i];
    dialog.setNameFilters(filters);
    if (FilterIndex >= 1 && FilterIndex <= filters.size()) dialog.selectNameFilter(filters[FilterIndex - 1]);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        ModalResult = mrCancel;
        return ModalResult;
    }
    FilterIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (FilterIndex < 1) FilterIndex = 1;
    const QByteArray name = QFile::encodeName(dialog.selectedFiles().front());
    FileName.assign(name.constData(), size_t(name.size()));
    ModalResult = mrOk;
    return ModalResult;
}

void TMainCommands::itemExportarClick() {
    if (!G1()) return;
    TSaveFileDialog dialog;
    dialog.Parent = &host_.Frame();
    dialog.Title = ExportDialogTitle;
    dialog.Filter = ExportFilter;
    if (Ui().ShowModal(dialog) != mrOk) return;
    TCustomDicomImage* pane = Pane();
    TDicomDatasets* list = pane ? pane->DicomDatasets() : nullptr;
    TWorkingBusyBox busy;
    TDicomDatasets empty;
    ExportImages(list ? *list : empty, dialog.FileName, dialog.FilterIndex, busy);
}

void TMainCommands::Copy1Click() {
    if (TCustomDicomImage* pane = Pane()) Ui().CopyPictureToClipboard(pane->Bitmap());
}

} // namespace vistrel
