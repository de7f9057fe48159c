#pragma once
// TGotoImageForm: "Localizar imagem", the image number to go to. The command sets the
// spin edit's range and reads its value.
#include <string>

#include <QDialog>

#include "platform/graphics/UiServices.h"
#include "dicom/view/qt/QtUiServices.h"

class QLabel;
class QPushButton;
class QSpinBox;

namespace vistrel {

class TGotoImageForm : public QDialog, public TUiDialog, public TQtDialog {
public:
    explicit TGotoImageForm(QWidget* owner = nullptr);

    std::string DialogName() const override { return "TGotoImageForm"; }
    int ExecDialog() override;

    QLabel* Label1;       // word-wrapped
    QSpinBox* SpinEdit1;  // typing allowed
    QPushButton* BitBtn1; // "&Localizar", OK
    QPushButton* BitBtn2; // "&Cancelar", Cancel
};

} // namespace vistrel
