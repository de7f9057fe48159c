#pragma once
// TDicomInputQueryForm: the one-line text input of annotations (the text of arrows and
// text objects), and the hook that lets the data model's DicomInputBox show it.
#include <string>

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vistrel {

class TDicomInputQueryForm : public QDialog {
public:
    TDicomInputQueryForm();

    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* BitBtn1;  // "&Ok", the default button
    QPushButton* BitBtn2;  // "&Cancelar"

protected:
    // Enter in the edit box moves to the next control.
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Shows the window modally, centred on the active window, and returns the edited text on
// OK, else defaultText. Texts are the data model's 8-bit (Windows-1252) strings.
std::string DicomInputQueryFormBox(const std::string& caption, const std::string& prompt,
                                   const std::string& defaultText);

// Makes DicomInputBox (dicom/dataset/DicomInputQuery.h) show the form.
void InstallDicomInputQueryForm();

} // namespace vistrel
