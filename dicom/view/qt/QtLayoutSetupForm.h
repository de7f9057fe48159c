#pragma once
// TQtLayoutSetupForm: the "Configurar Layout" window of a TLayoutSetupForm core. The spin
// edits step no lower than their minimum but take a 0 or a negative number typed in, so
// that the layout can refuse it, and nothing above the largest grid; on "&Ok" their texts
// and the check boxes go to the core.
#include <QDialog>
#include <QSpinBox>

#include "dicom/view/LayoutSetupForm.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace vistrel {

class TLayoutSpinBox : public QSpinBox {
public:
    TLayoutSpinBox(int minValue, QWidget* parent);
    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;

private:
    int minValue_;
};

class TQtLayoutSetupForm : public QDialog {
public:
    // The core outlives the window.
    explicit TQtLayoutSetupForm(TLayoutSetupForm& core, QWidget* parent = nullptr);

    // Shows the window modally, centred on the active window; the core's ModalResult.
    int Exec();

    QLabel* Label1;           // "Linhas:"
    TLayoutSpinBox* SpinEdit1;
    QLabel* Label2;           // "Colunas:"
    TLayoutSpinBox* SpinEdit2;
    QCheckBox* CheckBox1;     // "Exibir rótulos com as informações da imagem"
    QCheckBox* CheckBox2;     // "Limitar a uma série"
    QPushButton* BitBtn1;     // "&Ok", default

    // Closing the window otherwise is Cancel.
    void reject() override;

private:
    TLayoutSetupForm& core_;
};

} // namespace vistrel
