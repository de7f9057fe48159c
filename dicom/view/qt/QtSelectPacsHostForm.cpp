/*
 * Shows a message and a list of hosts to choose from, and ends with the result the core sets. A
 * click on a radio button stores its index in the core at once, so the selection is already there
 * when a push button's handler runs. Those handlers close with done() instead of reject(), which
 * would overwrite the core's result with mrCancel. FillItems builds the list in the constructor
 * and again after a successful Setup.
 */
#include "dicom/view/qt/QtSelectPacsHostForm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "dicom/view/UiGuard.h"
#include "dicom/view/qt/QtText.h"

namespace vistrel {

TQtSelectPacsHostForm::TQtSelectPacsHostForm(TSelectPacsHostForm& core, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      Memo1(new QPlainTextEdit(this)),
      RadioGroup1(new QGroupBox(UiTextToQString(core.RadioGroup1Caption), this)),
      BitBtn1(new QPushButton(UiTextToQString(core.BitBtn1Caption), this)),
      BitBtn2(new QPushButton(UiTextToQString(core.BitBtn2Caption), this)),
      Button1(new QPushButton(UiTextToQString(core.Button1Caption), this)),
      core_(core),
      group_(new QButtonGroup(this)) {
    setObjectName("SelectPacsHostForm");
    setWindowTitle(UiTextToQString(core.Caption));
    setFont(QFont("MS Sans Serif", 8));
    setFixedSize(400, 320);
    Memo1->setObjectName("Memo1");
    Memo1->setGeometry(8, 8, 384, 104);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setPlainText(UiTextToQString(core.Memo1));

    RadioGroup1->setObjectName("RadioGroup1");
    RadioGroup1->setGeometry(8, 120, 384, 152);
    // a long host list scrolls inside the group
    auto* frame = new QVBoxLayout(RadioGroup1);
    auto* scroll = new QScrollArea(RadioGroup1);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget(scroll);
    items_ = new QGridLayout(inner);
    items_->setAlignment(Qt::AlignTop);
    scroll->setWidget(inner);
    frame->addWidget(scroll);
    // Needs group_ and items_, so it can run only after the grid layout exists.
    FillItems();

    Button1->setObjectName("Button1");
    Button1->setGeometry(8, 284, 75, 25);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(236, 284, 75, 25);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn2->setGeometry(317, 284, 75, 25);

    connect(group_, &QButtonGroup::idClicked, this, [this](int index) { core_.RadioGroup1ItemIndex = index; });
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        core_.BitBtn1Click();
        done(core_.ModalResult);
    });
    connect(BitBtn2, &QPushButton::clicked, this, [this] {
        core_.BitBtn2Click();
        done(core_.ModalResult);
    });
    connect(Button1, &QPushButton::clicked, this, [this] {
        bool chosen = false;
        // An error leaves chosen false, so the window stays open just as when the core's call
        // returns false.
        Guarded([&] { chosen = core_.Button1Click(); });
        if (!chosen) return;
        FillItems();
        done(core_.ModalResult);
    });
}

// Rebuilds the radio buttons from the core's list. The row count is rounded up: 5 hosts in 2
// columns give 3 rows, so host 3 goes to row 0 of column 1 and host 4 below it. An empty list
// gives 0 rows, but the loop that divides by rows is then not entered.
void TQtSelectPacsHostForm::FillItems() {
    const int columns = core_.RadioGroup1Columns > 0 ? core_.RadioGroup1Columns : 1;
    const int count = int(core_.RadioGroup1Items.size());
    const int rows = (count + columns - 1) / columns;
    // Deleting a button also takes it out of its button group and layout, so the ids from 0 up are
    // free again.
    for (QRadioButton* item : RadioItems) delete item;
    RadioItems.clear();
    for (int i = 0; i < count; ++i) {
        auto* item = new QRadioButton(UiTextToQString(core_.RadioGroup1Items[size_t(i)]), items_->parentWidget());
        item->setObjectName(QString("RadioItem%1").arg(i));
        // The id is the index in the core's list, which is what idClicked later hands to the core.
        group_->addButton(item, i);
        // a radio group fills its columns top to bottom
        items_->addWidget(item, i % rows, i / rows);
        RadioItems.push_back(item);
    }
    // An index without a button, such as -1, selects nothing. setChecked does not emit idClicked,
    // so the core's index is not written back.
    if (QAbstractButton* chosen = group_->button(core_.RadioGroup1ItemIndex)) chosen->setChecked(true);
}

int TQtSelectPacsHostForm::Exec() {
    core_.ModalResult = mrNone;
    if (QScreen* screen = QApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
    exec();
    // Lets only the two expected results through; anything else is reported as mrCancel.
    return core_.ModalResult == mrAbort || core_.ModalResult == mrRetry ? core_.ModalResult : int(mrCancel);
}

void TQtSelectPacsHostForm::reject() {
    core_.ModalResult = mrCancel;
    QDialog::reject();
}

} // namespace vistrel
