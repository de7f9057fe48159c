// TMainCommands: the pictures that leave the program, "Exportar...." to JPEG or bitmap
// files, the copy of the active pane to the clipboard, and the grid's study as a DICOMDIR
// file set or an HTML index; their save dialogs.
#include "app/MainCommands.h"

#include <filesystem>
#include <memory>

#include <QFile>
#include <QFileDialog>
#include <QMainWindow>

#include "app/WorkingDialog.h"
#include "app/core/ExportImages.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/pictures/DCM_DicomDirExport.h"
#include "dicom/pictures/DCM_HtmlExport.h"
#include "dicom/view/DicomMultiViewer.h"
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
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (FilterIndex >= 1 && FilterIndex <= filters.size()) dialog.selectNameFilter(filters[FilterIndex - 1]);
    if (!FileName.empty()) dialog.selectFile(QFile::decodeName(QByteArray(FileName.data(), qsizetype(FileName.size()))));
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

namespace {

// The grid's data sets and the folder of the file chosen in a save dialog that offers
// fileName; nullptr when the grid has none or the dialog is cancelled.
TDicomDatasets* ChooseFolder(TDicomMultiViewer* grid, QWidget& parent, const std::string& name,
                             const std::string& title, const std::string& fileName, std::string& folder) {
    TDicomDatasets* list = grid ? grid->DicomDatasets() : nullptr;
    if (!list || list->ListCount() == 0) return nullptr;
    TSaveFileDialog dialog;
    dialog.Name = name;
    dialog.Parent = &parent;
    dialog.Title = title;
    dialog.FileName = fileName;
    if (Ui().ShowModal(dialog) != mrOk) return nullptr;
    folder = std::filesystem::path(dialog.FileName).parent_path().string();
    return list;
}

} // namespace

void TMainCommands::SaveasDICOMDIR1Click() {
    std::string folder;
    if (TDicomDatasets* list = ChooseFolder(Grid(), host_.Frame(), "SaveDialog2", "Salvar DICOMDIR", "DICOMDIR", folder))
        SaveDatasetsAsDicomDir(*list, folder, false);
}

void TMainCommands::SaveasHTML1Click() {
    std::string folder;
    // the page is titled with the patient's name of the list's first data set
    if (TDicomDatasets* list = ChooseFolder(Grid(), host_.Frame(), "SaveDialog3", "", "Index.html", folder))
        SaveDatasetsAsHtml(list->ListItem(0)->Attributes->GetString(0x0010, 0x0010), *list, folder, false);
}

void TMainCommands::Copy1Click() {
    if (TCustomDicomImage* pane = Pane()) Ui().CopyPictureToClipboard(pane->Bitmap());
}

} // namespace vistrel
