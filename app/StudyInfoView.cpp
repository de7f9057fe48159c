/*
 * Builds a fixed-size dialog of read-only edits in three groups and fills it from a data-set list.
 * The constructor walks the field table once and works out each position by hand, without a Qt
 * layout. Edits() gives the index that ties table entry, label, edit and text together, and
 * FillFromDatasets writes by it. Fill the form before ExecDialog, which blocks until the dialog
 * closes.
 */
#include "app/StudyInfoView.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/FormPlacement.h"
#include "dicom/view/qt/QtText.h"

namespace vistrel {

namespace {

constexpr int LabelWidth = 150;
constexpr int EditWidth = 300;
constexpr int RowHeight = 26;

// Disabled as well as read-only, so the edit cannot take the focus. The group box is its parent
// and deletes it.
QLineEdit* MakeEdit(QGroupBox* group, const char* name) {
    auto* edit = new QLineEdit(group);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    edit->setEnabled(false);
    return edit;
}

} // namespace

// Members are initialised in the order the class declares them, so the group boxes exist before
// MakeEdit takes them as parents. Keep them declared ahead of the edits.
TShowStudyInfoForm::TShowStudyInfoForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      GroupBox1(new QGroupBox(UiTextToQString(" Paciente "), this)),
      GroupBox2(new QGroupBox(UiTextToQString(" Estudo "), this)),
      GroupBox3(new QGroupBox(UiTextToQString(" Informações "), this)),
      Edit1(MakeEdit(GroupBox1, "Edit1")),
      Edit2(MakeEdit(GroupBox1, "Edit2")),
      Edit3(MakeEdit(GroupBox1, "Edit3")),
      Edit4(MakeEdit(GroupBox1, "Edit4")),
      Edit5(MakeEdit(GroupBox2, "Edit5")),
      Edit6(MakeEdit(GroupBox2, "Edit6")),
      Edit7(MakeEdit(GroupBox2, "Edit7")),
      Edit8(MakeEdit(GroupBox2, "Edit8")),
      Edit9(MakeEdit(GroupBox2, "Edit9")),
      Edit10(MakeEdit(GroupBox2, "Edit10")),
      Edit13(MakeEdit(GroupBox3, "Edit13")),
      Edit15(MakeEdit(GroupBox3, "Edit15")),
      Edit16(MakeEdit(GroupBox3, "Edit16")),
      Label14(new QLabel(UiTextToQString("Histórico:"), GroupBox3)),
      Memo1(new QPlainTextEdit(GroupBox3)),
      BitBtn1(new QPushButton(UiTextToQString("&Ok"), this)) {
    setObjectName("ShowStudyInfoForm");
    setWindowTitle(UiTextToQString("Informações sobre o estudo"));
    setFont(QFont("MS Sans Serif", 8));

    // Rows of each group, top to bottom, in the order of the field table.
    const auto edits = Edits();
    int y = 8;
    QGroupBox* groups[] = {GroupBox1, GroupBox2, GroupBox3};
    // Not reset between groups: a group takes rows while the caption stays the same, and the next
    // starts at the first entry with another one. The table must hold three runs of captions, as
    // the caption is read before the bound is checked.
    size_t field = 0;
    for (QGroupBox* group : groups) {
        int row = 0;
        const std::string caption = StudyInfoFields[field].GroupCaption;
        for (; field < StudyInfoFields.size() && caption == StudyInfoFields[field].GroupCaption; ++field, ++row) {
            auto* label = new QLabel(UiTextToQString(StudyInfoFields[field].Label), group);
            label->setObjectName(QString("Label%1").arg(field + 1));
            label->setGeometry(10, 20 + row * RowHeight, LabelWidth, 21);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            label->setBuddy(edits[field]);
            Labels[field] = label;
            edits[field]->setGeometry(16 + LabelWidth, 20 + row * RowHeight, EditWidth, 21);
        }
        // Four rows give 28 + 4 * 26 = 132, so a group at y = 8 is followed by one at 8 + 132 + 8
        // = 148.
        const int height = 28 + row * RowHeight;
        group->setGeometry(8, y, 32 + LabelWidth + EditWidth, height);
        y += height + 8;
    }
    Label14->setObjectName("Label14");
    Label14->setVisible(false);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setVisible(false);

    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setDefault(true);
    // x is 32 + 150 + 300 + 8 - 75 = 415, so the button ends at 490, level with the right edge of
    // the groups.
    BitBtn1->setGeometry(32 + LabelWidth + EditWidth + 8 - 75, y, 75, 25);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    setFixedSize(32 + LabelWidth + EditWidth + 16, y + 33);
}

std::array<QLineEdit*, StudyInfoFieldCount> TShowStudyInfoForm::Edits() const {
    return {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10, Edit13, Edit15, Edit16};
}

int TShowStudyInfoForm::ExecDialog() {
    CenterOnScreen(*this);
    // Escape and the window's close button reject the dialog and so give mrCancel.
    return exec() == QDialog::Accepted ? mrOk : mrCancel;
}

void FillFromDatasets(TShowStudyInfoForm& form, TDicomDatasets& datasets) {
    const std::optional<TStudyInfoTexts> texts = StudyInfoTexts(datasets);
    // Without texts the edits keep what they held before.
    if (!texts) return;
    const auto edits = form.Edits();
    for (size_t i = 0; i < edits.size(); ++i) edits[i]->setText(FileTextToQString((*texts)[i]));
}

} // namespace vistrel
