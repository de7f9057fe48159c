#pragma once
// TProcessBarForm: "Processando...", a stay-on-top window with a progress bar and
// "&Abortar" (Cancel). Made at start with the other windows; nothing shows it yet.
#include <string>

#include <QDialog>

#include "platform/graphics/UiServices.h"
#include "dicom/view/qt/QtUiServices.h"

class QProgressBar;
class QPushButton;

namespace vistrel {

class TProcessBarForm : public QDialog, public TUiDialog, public TQtDialog {
public:
    static constexpr int FormWidth = 370;
    static constexpr int FormHeight = 71;

    explicit TProcessBarForm(QWidget* owner = nullptr);

    std::string DialogName() const override { return "TProcessBarForm"; }
    int ExecDialog() override;

    QProgressBar* ProgressBar1;
    QPushButton* BitBtn1;  // "&Abortar", Cancel
};

} // namespace vistrel
