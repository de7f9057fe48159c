#pragma once
// TLayoutSetupForm ("Configurar Layout"): the grid size of a layout leaf and two of its
// settings. The layout fills it, shows it through Ui().ShowModal and reads it on mrOk. The
// spin edits keep their text as typed, so that a 0 typed in reaches the layout.
#include <string>

#include "platform/graphics/UiServices.h"

namespace vistrel {

struct TLayoutSpinEdit {
    int MinValue = 1;
    std::string Text = "1";
    void SetValue(int value);
};

class TLayoutSetupForm : public TUiDialog {
public:
    std::string DialogName() const override { return "TLayoutSetupForm"; }

    std::string Caption = "Configurar Layout";
    std::string Label1 = "Linhas:";
    TLayoutSpinEdit SpinEdit1;
    std::string Label2 = "Colunas:";
    TLayoutSpinEdit SpinEdit2;
    std::string CheckBox1Caption = "Exibir rótulos com as informações da imagem";
    bool CheckBox1 = false;
    std::string CheckBox2Caption = "Limitar a uma série";
    bool CheckBox2 = false;
    std::string BitBtn1Caption = "&Ok";
};

} // namespace vistrel
