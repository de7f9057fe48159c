/*
 * Builds the layout window and applies its row and column counts to the active study window. The
 * constructor makes two mirrored groups, one for series and one for images, each with nine preset
 * buttons, two spin boxes and an apply button. A preset click writes its counts into the spin
 * boxes and then clicks the group's apply button, so presets and typed sizes share one path. The
 * target window is looked up at each apply, so the form keeps no pointer to a study window.
 */
#include "app/ScreenLayout.h"

#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include "app/ClientViewerForm.h"
#include "app/FormPlacement.h"
#include "app/core/ScreenLayoutPresets.h"
#include "dicom/view/DicomMultiLayoutViewer.h"
#include "dicom/view/DicomMultiViewer.h"
#include "dicom/view/qt/QtGuard.h"
#include "dicom/view/qt/QtText.h"

namespace vistrel {

namespace {

constexpr int ButtonSize = 38;
// Three buttons, four gaps of 6 and 30 more: 114 + 24 + 30 = 168 pixels.
constexpr int GroupWidth = 3 * ButtonSize + 4 * 6 + 30;

// The preset's glyph: its grid of rows and columns.
QIcon PresetGlyph(TLayoutPreset preset) {
    QPixmap picture(28, 28);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.setPen(QColor(192, 192, 192));
    painter.drawRect(1, 1, 25, 25);
    // Integer division spaces the inner lines over the 25 pixel frame: three rows give lines at y
    // = 1 + 8 = 9 and 1 + 16 = 17. One row draws none.
    for (int r = 1; r < preset.Rows; ++r) painter.drawLine(1, 1 + r * 25 / preset.Rows, 26, 1 + r * 25 / preset.Rows);
    for (int c = 1; c < preset.Columns; ++c)
        painter.drawLine(1 + c * 25 / preset.Columns, 1, 1 + c * 25 / preset.Columns, 26);
    return QIcon(picture);
}

QSpinBox* MakeSpinEdit(QGroupBox* group, const char* name, int y) {
    auto* edit = new QSpinBox(group);
    edit->setObjectName(name);
    // The range is shared by rows and columns, and setValue() clamps to it, so a preset outside
    // these limits would be cut to fit.
    edit->setRange(ScreenLayoutMinimum, ScreenLayoutMaximum);
    edit->setValue(1);
    edit->setGeometry(70, y, 60, 22);
    return edit;
}

QLabel* MakeLabel(QGroupBox* group, const char* name, const char* text, int y, QWidget* buddy) {
    auto* label = new QLabel(UiTextToQString(text), group);
    label->setObjectName(name);
    label->setGeometry(10, y, 56, 22);
    label->setBuddy(buddy);
    return label;
}

} // namespace

TScreenLayoutForm::TScreenLayoutForm(TAppServices& services, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      GroupBox1(new QGroupBox(UiTextToQString(" Series "), this)),
      GroupBox2(new QGroupBox(UiTextToQString(" Imagens "), this)),
      GroupBox3(new QGroupBox(UiTextToQString(" Customizar "), GroupBox1)),
      GroupBox4(new QGroupBox(UiTextToQString(" Customizar "), GroupBox2)),
      SpinEdit1(MakeSpinEdit(GroupBox3, "SpinEdit1", 20)),
      SpinEdit2(MakeSpinEdit(GroupBox3, "SpinEdit2", 48)),
      SpinEdit3(MakeSpinEdit(GroupBox4, "SpinEdit3", 20)),
      SpinEdit4(MakeSpinEdit(GroupBox4, "SpinEdit4", 48)),
      Button1(new QPushButton(UiTextToQString("Aplicar"), GroupBox3)),
      Button2(new QPushButton(UiTextToQString("Aplicar"), GroupBox4)),
      BitBtn1(new QPushButton(UiTextToQString("&Ok"), this)),
      Services(services) {
    // The labels are members declared ahead of the spin boxes, so they are made here in the body,
    // once the buddies they point to exist.
    Label1 = MakeLabel(GroupBox3, "Label1", "Linhas", 20, SpinEdit1);
    Label2 = MakeLabel(GroupBox3, "Label2", "Colunas", 48, SpinEdit2);
    Label3 = MakeLabel(GroupBox4, "Label3", "Linhas", 20, SpinEdit3);
    Label4 = MakeLabel(GroupBox4, "Label4", "Colunas", 48, SpinEdit4);
    setObjectName("ScreenLayoutForm");
    setWindowTitle(UiTextToQString("Layout da tela"));
    setFont(QFont("MS Sans Serif", 8));

    const int presetsHeight = 3 * ButtonSize + 2 * 6;
    GroupBox1->setObjectName("GroupBox1");
    GroupBox2->setObjectName("GroupBox2");
    GroupBox3->setObjectName("GroupBox3");
    GroupBox4->setObjectName("GroupBox4");
    for (int side = 0; side < 2; ++side) {
        QGroupBox* group = side == 0 ? GroupBox1 : GroupBox2;
        auto& buttons = side == 0 ? SeriesButtons : ImageButtons;
        for (int tag = 0; tag < 9; ++tag) {
            auto* button = new QToolButton(group);
            // The second side continues the numbering: side 1 with tag 0 gives 1 * 9 + 0 + 1 =
            // SpeedButton10.
            button->setObjectName(QString("SpeedButton%1").arg(side * 9 + tag + 1));
            // The click handlers read this property back to find the preset, so it must match the
            // tag used for the icon and tooltip.
            button->setProperty("Tag", tag);
            const TLayoutPreset preset = ScreenLayoutPreset(tag);
            button->setIcon(PresetGlyph(preset));
            button->setIconSize(QSize(28, 28));
            button->setToolTip(QString("%1 x %2").arg(preset.Rows).arg(preset.Columns));
            // The tag runs row by row: tag 5 is column 2, row 1, so it sits at x = 27 + 2 * 44 =
            // 115 and y = 20 + 44 = 64.
            button->setGeometry(27 + (tag % 3) * (ButtonSize + 6), 20 + (tag / 3) * (ButtonSize + 6), ButtonSize,
                                ButtonSize);
            buttons[size_t(tag)] = button;
            if (side == 0)
                connect(button, &QToolButton::clicked, this, GuardedSlot([this, button] { SpeedButton1Click(button); }));
            else
                connect(button, &QToolButton::clicked, this,
                        GuardedSlot([this, button] { SpeedButton10Click(button); }));
        }
        QGroupBox* custom = side == 0 ? GroupBox3 : GroupBox4;
        // With presetsHeight 126 the custom box starts at y = 154 and ends at 262, which leaves 8
        // pixels to the group's lower edge at 270.
        custom->setGeometry(8, 28 + presetsHeight, GroupWidth - 16, 108);
        group->setGeometry(8 + side * (GroupWidth + 8), 8, GroupWidth, 28 + presetsHeight + 108 + 8);
    }
    for (QPushButton* button : {Button1, Button2}) button->setGeometry(70, 76, 60, 25);
    Button1->setObjectName("Button1");
    Button2->setObjectName("Button2");
    setTabOrder(SpinEdit1, SpinEdit2);
    setTabOrder(SpinEdit2, Button1);
    setTabOrder(SpinEdit3, SpinEdit4);
    setTabOrder(SpinEdit4, Button2);

    // This repeats the group's top and height plus a gap: 8 + 270 + 8 = 286. A change to the group
    // geometry above has to be made here too.
    const int bottom = 8 + 28 + presetsHeight + 108 + 8 + 8;
    const int width = 2 * GroupWidth + 24;
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setDefault(true);
    BitBtn1->setGeometry(width - 8 - 75, bottom, 75, 25);
    setFixedSize(width, bottom + 33);

    connect(Button1, &QPushButton::clicked, this, GuardedSlot([this] { Button1Click(); }));
    connect(Button2, &QPushButton::clicked, this, GuardedSlot([this] { Button2Click(); }));
    connect(BitBtn1, &QPushButton::clicked, this, GuardedSlot([this] { BitBtn1Click(); }));
}

void TScreenLayoutForm::showEvent(QShowEvent* event) {
    // Only the first show centres the window; later shows leave it where the user moved it.
    if (!centred_) {
        centred_ = true;
        CenterOnScreen(*this);
    }
    QDialog::showEvent(event);
}

void TScreenLayoutForm::SpeedButton1Click(QToolButton* sender) {
    // A null sender falls back to preset 0.
    const TLayoutPreset preset = ScreenLayoutPreset(sender ? sender->property("Tag").toInt() : 0);
    SpinEdit1->setValue(preset.Rows);
    SpinEdit2->setValue(preset.Columns);
    // Both values must be in place before the click, because Button1Click reads them from the spin
    // boxes.
    Button1->click();
}

void TScreenLayoutForm::SpeedButton10Click(QToolButton* sender) {
    const TLayoutPreset preset = ScreenLayoutPreset(sender ? sender->property("Tag").toInt() : 0);
    SpinEdit3->setValue(preset.Rows);
    SpinEdit4->setValue(preset.Columns);
    Button2->click();
}

void TScreenLayoutForm::Button1Click() {
    const int rows = SpinEdit1->value();
    const int columns = SpinEdit2->value();
    if (rows == 0 || columns == 0) return;
    // This comes before the window check, so the layout name is cleared even when no study window
    // is open.
    Services.ClearLayoutName();
    TClientViewerForm* window = Services.ActiveStudyWindow();
    if (!window || !window->DicomMultiViewer1) return;
    // The order matters: the split sets the grid counts, the viewers are built for them, and the
    // series are then dealt out to those viewers.
    window->DicomMultiViewer1->SplitGrid(rows, columns);
    window->DicomMultiViewer1->BuildViewers();
    window->DistributeSeries();
}

void TScreenLayoutForm::Button2Click() {
    TClientViewerForm* window = Services.ActiveStudyWindow();
    // The result is null when the window, its layout or an active grid is missing, and the click
    // then changes nothing.
    TDicomMultiViewer* grid =
        window && window->DicomMultiViewer1 ? window->DicomMultiViewer1->GetActiveViewer() : nullptr;
    if (!grid) return;
    grid->SetGrid(SpinEdit3->value(), SpinEdit4->value());
    grid->RepaintViews();
    grid->RefreshViews();
}

// Hiding keeps the form and its spin box values for the next show.
void TScreenLayoutForm::BitBtn1Click() { hide(); }

} // namespace vistrel
