/*
 * Builds a fixed-size modal dialog with a prompt, an edit box and two buttons, and wraps it in a
 * function that takes and returns 8-bit text. Installing that function as the DicomInputBox
 * handler lets the data model ask for text without depending on Qt.
 */
#include "dicom/view/qt/DicomInputQueryForm.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dicom/dataset/DicomInputQuery.h"
#include "dicom/view/qt/QtText.h"

namespace vistrel {

TDicomInputQueryForm::TDicomInputQueryForm()
    : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint),
      Label1(new QLabel(this)),
      Edit1(new QLineEdit(this)),
      BitBtn1(new QPushButton(UiTextToQString("&Ok"), this)),
      BitBtn2(new QPushButton(UiTextToQString("&Cancelar"), this)) {
    setObjectName("DicomInputQueryForm");
    setFont(QFont("MS Sans Serif", 8));
    setFixedSize(306, 101);
    Label1->setObjectName("Label1");
    Label1->setTextFormat(Qt::PlainText);
    Label1->move(12, 8);
    Edit1->setObjectName("Edit1");
    Edit1->setGeometry(12, 24, 280, 21);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(136, 62, 75, 25);
    BitBtn1->setDefault(true);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn2->setGeometry(217, 62, 75, 25);
    setTabOrder(Edit1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    Edit1->installEventFilter(this);
}

bool TDicomInputQueryForm::eventFilter(QObject* watched, QEvent* event) {
    // Left alone, Enter would press the dialog's default button. Here it moves the focus from
    // Edit1 to BitBtn1, so a second Enter accepts.
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

std::string DicomInputQueryFormBox(const std::string& caption, const std::string& prompt,
                                   const std::string& defaultText) {
    TDicomInputQueryForm form;
    form.setWindowTitle(FileTextToQString(caption));
    form.Label1->setText(FileTextToQString(prompt));
    // The constructor only places the label, so its size is fitted to the prompt here.
    form.Label1->adjustSize();
    form.Edit1->setText(FileTextToQString(defaultText));
    // The form's own centre is (152, 50), so an active window centred at (500, 400) puts it at
    // (348, 350).
    if (QWidget* main = QApplication::activeWindow())
        form.move(main->frameGeometry().center() - form.rect().center());
    // Escape and the close button reject just as BitBtn2 does, so edits are dropped.
    if (form.exec() != QDialog::Accepted) return defaultText;
    return QStringToFileText(form.Edit1->text());
}

void InstallDicomInputQueryForm() { DicomInputBoxHandler() = DicomInputQueryFormBox; }

} // namespace vistrel
