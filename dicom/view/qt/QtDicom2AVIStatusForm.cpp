/*
 * Puts a fixed-size window over a core object that holds the captions, the field values and the
 * export. Exec loads the core's values into the widgets and runs the modal loop; Button1Click
 * copies the widgets back before it calls the core, so the core works on what is on the screen.
 * Progress returns through a callback that is set just for that call. The Close button, Escape and
 * the title bar's close box all go through reject, and Exec answers with the core's ModalResult,
 * not with Qt's dialog code.
 */
#include "dicom/view/qt/QtDicom2AVIStatusForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>

#include "dicom/view/UiGuard.h"
#include "dicom/view/qt/QtText.h"

namespace vistrel {

namespace {

// x and y count from the parent's corner, so a label inside a group box is placed relative to that
// box; the parent also deletes it.
QLabel* LabelAt(const std::string& text, QWidget* parent, int x, int y, int w) {
    auto* label = new QLabel(UiTextToQString(text), parent);
    label->setGeometry(x, y, w, 16);
    return label;
}

QLineEdit* EditAt(const std::string& text, QWidget* parent, int x, int y, int w) {
    auto* edit = new QLineEdit(UiTextToQString(text), parent);
    edit->setGeometry(x, y, w, 21);
    return edit;
}

} // namespace

// Captions and the combo box items are read from the core once, here. Exec refreshes only the
// values, so a later change to a caption or to the items does not reach an existing window.
TQtDicom2AVIStatusForm::TQtDicom2AVIStatusForm(TDicom2AVIStatusForm& core, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      core_(core) {
    setObjectName("Dicom2AVIStatusForm");
    setWindowTitle(UiTextToQString(core.Caption));
    setFont(QFont("MS Sans Serif", 8));
    setFixedSize(372, 318);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setGeometry(12, 12, 262, 18);
    BitBtn1 = new QPushButton(UiTextToQString(core.BitBtn1Caption), this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(284, 8, 75, 25);

    GroupBox1 = new QGroupBox(UiTextToQString(core.GroupBox1Caption), this);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(12, 42, 170, 112);
    ComboBox1 = new QComboBox(GroupBox1);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setGeometry(10, 22, 150, 22);
    for (const std::string& item : core.ComboBox1Items) ComboBox1->addItem(UiTextToQString(item));
    Label1 = LabelAt(core.TrackBar1Label, GroupBox1, 10, 52, 150);
    Label1->setObjectName("Label1");
    TrackBar1 = new QSlider(Qt::Horizontal, GroupBox1);
    TrackBar1->setObjectName("TrackBar1");
    TrackBar1->setGeometry(10, 72, 150, 26);
    TrackBar1->setRange(0, 100);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setTickInterval(10);

    GroupBox2 = new QGroupBox(UiTextToQString(core.GroupBox2Caption), this);
    GroupBox2->setObjectName("GroupBox2");
    GroupBox2->setGeometry(190, 42, 170, 112);
    Label2 = LabelAt(core.SpinEdit1Label, GroupBox2, 10, 26, 80);
    Label2->setObjectName("Label2");
    SpinEdit1 = EditAt(core.SpinEdit1, GroupBox2, 94, 24, 66);
    SpinEdit1->setObjectName("SpinEdit1");
    Label3 = LabelAt(core.SpinEdit2Label, GroupBox2, 10, 62, 80);
    Label3->setObjectName("Label3");
    SpinEdit2 = EditAt(core.SpinEdit2, GroupBox2, 94, 60, 66);
    SpinEdit2->setObjectName("SpinEdit2");
    Label2->setBuddy(SpinEdit1);
    Label3->setBuddy(SpinEdit2);

    GroupBox3 = new QGroupBox(UiTextToQString(core.GroupBox3Caption), this);
    GroupBox3->setObjectName("GroupBox3");
    GroupBox3->setGeometry(12, 162, 348, 104);
    CheckBox1 = new QCheckBox(UiTextToQString(core.CheckBox1Caption), GroupBox3);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setGeometry(10, 22, 200, 18);
    Label4 = LabelAt(core.SpinEdit3Label, GroupBox3, 10, 48, 120);
    Label4->setObjectName("Label4");
    SpinEdit3 = EditAt(core.SpinEdit3, GroupBox3, 140, 46, 60);
    SpinEdit3->setObjectName("SpinEdit3");
    Label5 = LabelAt(core.Edit1Label, GroupBox3, 10, 76, 120);
    Label5->setObjectName("Label5");
    Edit1 = EditAt(core.Edit1, GroupBox3, 140, 74, 60);
    Edit1->setObjectName("Edit1");
    Label6 = LabelAt(core.Edit1Note, GroupBox3, 208, 76, 120);
    Label6->setObjectName("Label6");

    Button1 = new QPushButton(UiTextToQString(core.Button1Caption), this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(123, 280, 75, 25);
    Button1->setDefault(true);
    Button2 = new QPushButton(UiTextToQString(core.Button2Caption), this);
    Button2->setObjectName("Button2");
    Button2->setGeometry(204, 280, 75, 25);
    Button3 = new QPushButton(UiTextToQString(core.Button3Caption), this);
    Button3->setObjectName("Button3");
    Button3->setGeometry(285, 280, 75, 25);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { core_.Button2Click(); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { reject(); });
}

int TQtDicom2AVIStatusForm::Exec() {
    // A negative maximum becomes 0, and with a range of 0 to 0 Qt shows a busy indicator instead
    // of a share done.
    ProgressBar1->setRange(0, std::max(core_.ProgressBar1Max, 0));
    ProgressBar1->setValue(core_.ProgressBar1Position);
    ComboBox1->setCurrentIndex(core_.ComboBox1ItemIndex);
    TrackBar1->setValue(core_.TrackBar1Position);
    SpinEdit1->setText(UiTextToQString(core_.SpinEdit1));
    SpinEdit2->setText(UiTextToQString(core_.SpinEdit2));
    SpinEdit3->setText(UiTextToQString(core_.SpinEdit3));
    CheckBox1->setChecked(core_.CheckBox1);
    Edit1->setText(UiTextToQString(core_.Edit1));
    // Clears the result of an earlier run, so that the test after exec() sees only what this run
    // has set.
    core_.ModalResult = mrNone;
    // rect() leaves out the window frame: the 372 by 318 client area has its centre at (185, 158),
    // so a screen area centred at (959, 519) puts the window at (774, 361).
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    exec();
    return core_.ModalResult == mrNone ? mrCancel : core_.ModalResult;
}

// The edits go over as plain text with no numeric check here. The window stays open afterwards, so
// the export can be started again with other values.
void TQtDicom2AVIStatusForm::Button1Click() {
    core_.SpinEdit1 = QStringToUtf8(SpinEdit1->text());
    core_.SpinEdit2 = QStringToUtf8(SpinEdit2->text());
    core_.SpinEdit3 = QStringToUtf8(SpinEdit3->text());
    core_.Edit1 = QStringToUtf8(Edit1->text());
    core_.CheckBox1 = CheckBox1->isChecked();
    core_.ComboBox1ItemIndex = ComboBox1->currentIndex();
    core_.TrackBar1Position = TrackBar1->value();
    // Captures this window, so it must not stay in the core, which outlives the window.
    core_.OnProgress = [this](TObject*) {
        // QProgressBar ignores a value above its maximum, so the position is cut to it: 12 with a
        // maximum of 10 shows as 10 instead of leaving the bar where it was.
        ProgressBar1->setValue(std::min(core_.ProgressBar1Position, ProgressBar1->maximum()));
        // The click handler holds the event loop while the core works, so a queued update could
        // wait until the end; repaint draws at once.
        ProgressBar1->repaint();
    };
    Guarded([this] { core_.Button1Click(); });
    core_.OnProgress = nullptr;
}

// The core hears of the closing first, so a ModalResult it sets is in place when exec() returns.
void TQtDicom2AVIStatusForm::reject() {
    core_.Button3Click();
    QDialog::reject();
}

} // namespace vistrel
