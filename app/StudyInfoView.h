#pragma once
// TShowStudyInfoForm: "Informações sobre o estudo", the patient, study and physician
// texts of a data-set list in read-only, disabled edits.
#include <array>
#include <string>

#include <QDialog>

#include "app/core/StudyInfoFields.h"
#include "platform/graphics/UiServices.h"
#include "dicom/view/qt/QtUiServices.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vistrel {

class TDicomDatasets;

class TShowStudyInfoForm : public QDialog, public TUiDialog, public TQtDialog {
public:
    explicit TShowStudyInfoForm(QWidget* owner = nullptr);

    std::string DialogName() const override { return "TShowStudyInfoForm"; }
    int ExecDialog() override;

    QGroupBox* GroupBox1;  // " Paciente "
    QGroupBox* GroupBox2;  // " Estudo "
    QGroupBox* GroupBox3;  // " Informações "
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    QLineEdit* Edit4;
    QLineEdit* Edit5;
    QLineEdit* Edit6;
    QLineEdit* Edit7;
    QLineEdit* Edit8;
    QLineEdit* Edit9;
    QLineEdit* Edit10;
    QLineEdit* Edit13;
    QLineEdit* Edit15;
    QLineEdit* Edit16;
    QLabel* Label14;        // "Histórico:", hidden
    QPlainTextEdit* Memo1;  // hidden, read-only, never filled
    QPushButton* BitBtn1;   // "&Ok"

    // The edits in the order of StudyInfoFields.
    std::array<QLineEdit*, StudyInfoFieldCount> Edits() const;
    // The label in front of each edit, in the same order.
    std::array<QLabel*, StudyInfoFieldCount> Labels{};
};

// The thirteen edits from the first data set of the list; nothing when it has none.
void FillFromDatasets(TShowStudyInfoForm& form, TDicomDatasets& datasets);

} // namespace vistrel
