/*
 * Builds a tool window whose edits, scroll bars and up-downs all set one pane's window width and
 * centre. A change in one pair calls its handler, which sends both values of that pair to the
 * pane; AfterSetWindow then reads the window back, updates the other two pairs with their signals
 * blocked and redraws the histogram. UpdateControls goes the other way, from the pane to all the
 * controls, and has to be called after SetPane for them to show the new pane.
 */
#include "dicom/view/qt/DicomImageHisgram.h"

#include <functional>

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QSplitterHandle>
#include <QVBoxLayout>

#include "dicom/dictionary/PlmMsg.h"
#include "dicom/view/qt/DicomHistogramBoxWidget.h"
#include "dicom/view/qt/QtGuard.h"
#include "dicom/view/qt/QtText.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {
namespace {

// The platform's up-down: arrows only, with a changing event raised before each step.
class TUpDown : public QSpinBox {
public:
    explicit TUpDown(QWidget* parent) : QSpinBox(parent) {
        lineEdit()->hide();
        setRange(THisgramForm::WindowMin, THisgramForm::WindowMax);
        setValue(0);
    }

    std::function<void()> OnChanging;

    // OnChanging runs before the base class changes the value, so the handler still reads the old
    // one.
    void stepBy(int steps) override {
        // A failing handler keeps the up-down where it is.
        if (Guarded([&] {
                if (OnChanging) OnChanging();
            }))
            QSpinBox::stepBy(steps);
    }
};

// A splitter that moves only when its form agrees.
class TAskingSplitter : public QSplitter {
public:
    TAskingSplitter(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {}
    std::function<bool(int&)> OnCanResize;

protected:
    QSplitterHandle* createHandle() override;
};

class TAskingSplitterHandle : public QSplitterHandle {
public:
    TAskingSplitterHandle(Qt::Orientation orientation, TAskingSplitter* parent)
        : QSplitterHandle(orientation, parent), splitter_(parent) {}

protected:
    // Asks on each drag move, before the base class moves the handle. accept stays false when
    // OnCanResize is unset or fails, so the panes then keep their sizes.
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton)) return;
        bool accept = false;
        Guarded([&] {
            // The new size of the first pane: where the handle would go.
            QPoint p = splitter_->mapFromGlobal(event->globalPosition().toPoint());
            int newSize = orientation() == Qt::Vertical ? p.y() : p.x();
            accept = splitter_->OnCanResize && splitter_->OnCanResize(newSize);
        });
        if (accept) QSplitterHandle::mouseMoveEvent(event);
    }

private:
    TAskingSplitter* splitter_;
};

// Defined down here because it needs the complete handle class. QSplitter calls it for each handle
// it makes.
QSplitterHandle* TAskingSplitter::createHandle() { return new TAskingSplitterHandle(orientation(), this); }

QScrollBar* MakeScrollBar(QWidget* parent, const QRect& geometry) {
    auto* bar = new QScrollBar(Qt::Horizontal, parent);
    bar->setRange(THisgramForm::WindowMin, THisgramForm::WindowMax);
    bar->setPageStep(THisgramForm::LargeChange);
    bar->setSingleStep(1);
    bar->setValue(0);
    bar->setGeometry(geometry);
    return bar;
}

QLineEdit* MakeEdit(QWidget* parent, const QRect& geometry) {
    auto* edit = new QLineEdit(QStringLiteral("0"), parent);
    edit->setGeometry(geometry);
    return edit;
}

} // namespace

THisgramForm::THisgramForm(QWidget* owner) : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setWindowTitle(UiTextToQString("Histograma"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(BorderWidth, BorderWidth, BorderWidth, BorderWidth);
    layout->setSpacing(0);
    auto* splitter = new TAskingSplitter(Qt::Vertical, this);
    Splitter1 = splitter;
    Splitter1->setHandleWidth(SplitterWidth);
    Splitter1->setChildrenCollapsible(false);
    layout->addWidget(Splitter1);

    // The "L" row (centre) above the "W" row (width).
    Panel1 = new QWidget(Splitter1);
    Panel1->setMinimumHeight(PanelHeight);
    Label1 = new QLabel(UiTextToQString("L"), Panel1);
    Label1->setGeometry(8, 10, 12, 15);
    ScrollBar2 = MakeScrollBar(Panel1, {24, 9, 190, 17});
    SpinEdit2 = MakeEdit(Panel1, {220, 7, 52, 21});
    auto* upDown2 = new TUpDown(Panel1);
    upDown2->setGeometry(272, 7, 17, 21);
    UpDown2 = upDown2;
    Label2 = new QLabel(UiTextToQString("W"), Panel1);
    Label2->setGeometry(8, 40, 12, 15);
    ScrollBar1 = MakeScrollBar(Panel1, {24, 39, 190, 17});
    SpinEdit1 = MakeEdit(Panel1, {220, 37, 52, 21});
    auto* upDown1 = new TUpDown(Panel1);
    upDown1->setGeometry(272, 37, 17, 21);
    UpDown1 = upDown1;

    auto* client = new QWidget(Splitter1);
    auto* clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    HistogramBox1Widget = new TDicomHistogramBoxWidget(client);
    HistogramBox1 = &HistogramBox1Widget->Box();
    clientLayout->addWidget(HistogramBox1Widget);

    Splitter1->addWidget(Panel1);
    Splitter1->addWidget(client);
    // Extra height goes to the histogram pane, while the control rows keep theirs.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    const int inner = ClientHeight - 2 * BorderWidth;
    // 192 less two borders of 5 leaves 182; the rows take 65 and the handle 4, so the histogram
    // starts with 113.
    Splitter1->setSizes({PanelHeight, inner - PanelHeight - SplitterWidth});
    resize(ClientWidth, ClientHeight);

    // Handlers are connected once the controls have their starting values, so building the form
    // calls none of them.
    splitter->OnCanResize = [this](int& newSize) { return Splitter1CanResize(newSize); };
    for (QLineEdit* edit : {SpinEdit1, SpinEdit2})
        connect(edit, &QLineEdit::textChanged, this, GuardedSlot([this] { SpinEdit1Change(); }));
    for (QScrollBar* bar : {ScrollBar1, ScrollBar2})
        connect(bar, &QScrollBar::valueChanged, this, GuardedSlot([this] { ScrollBar1Change(); }));
    for (TUpDown* upDown : {upDown1, upDown2}) upDown->OnChanging = [this] { UpDown1Changing(); };

    // Runs after HistogramBox1 is set, because it writes the box's font.
    FormCreate();
}

THisgramForm::~THisgramForm() = default;

void THisgramForm::FormCreate() {
    // The message table's font name; like every family it is drawn as Liberation Sans.
    const std::string name(KitMessages[98]);
    const QString family = FileTextToQString(name);
    QFont::insertSubstitution(family, QStringLiteral("Liberation Sans"));
    QFont font(family);
    font.setPointSize(9);
    setFont(font);
    // The core has a Font of its own, which setFont on the form does not reach.
    HistogramBox1->Font.Name = name;
    HistogramBox1->Font.SetSize(9);
}

void THisgramForm::SyncEdits(int width, int centre) {
    // Unblocked, the first setText would call SpinEdit1Change with the new width and the old
    // centre, and the pane would get a mixed window.
    QSignalBlocker b1(SpinEdit1), b2(SpinEdit2);
    SpinEdit1->setText(QString::fromStdString(IntToStr(width)));
    SpinEdit2->setText(QString::fromStdString(IntToStr(centre)));
}

void THisgramForm::SyncScrollBars(int width, int centre) {
    // The bars clamp to WindowMin and WindowMax, so a width of 3000 shows as 2048.
    QSignalBlocker b1(ScrollBar1), b2(ScrollBar2);
    ScrollBar1->setValue(width);
    ScrollBar2->setValue(centre);
}

void THisgramForm::SyncUpDowns(int width, int centre) {
    QSignalBlocker b1(UpDown1), b2(UpDown2);
    UpDown1->setValue(width);
    UpDown2->setValue(centre);
}

void THisgramForm::UpdateControls() {
    int width = 0, centre = 0;
    // Without a pane or a window the controls keep their last values, but the histogram box is
    // still given Pane() and updated.
    if (Pane() && Pane()->GetWindow(width, centre)) {
        SyncScrollBars(width, centre);
        SyncEdits(width, centre);
        SyncUpDowns(width, centre);
    }
    HistogramBox1->SetAttachedViewer(Pane());
    HistogramBox1->Update();
}

// Needs a pane; the handlers return early without one. Each handler passes false for its own pair:
// rewriting an edit during typing, for example, would move the text cursor.
void THisgramForm::AfterSetWindow(bool edits, bool scrollBars, bool upDowns) {
    int width = 0, centre = 0;
    // Read back from the pane, so the other controls show the window it holds and not just the
    // values sent.
    if (Pane()->GetWindow(width, centre)) {
        if (edits) SyncEdits(width, centre);
        if (scrollBars) SyncScrollBars(width, centre);
        if (upDowns) SyncUpDowns(width, centre);
    }
    HistogramBox1->Update();
}

void THisgramForm::SpinEdit1Change() {
    if (!Pane()) return;
    // Both texts are converted before the pane is touched, so a half-typed entry such as a lone
    // minus sign raises and leaves the window as it was.
    const int width = StrToInt(QStringToFileText(SpinEdit1->text()));
    const int centre = StrToInt(QStringToFileText(SpinEdit2->text()));
    Pane()->SetWindow(width, centre);
    AfterSetWindow(false, true, true);
}

void THisgramForm::ScrollBar1Change() {
    if (!Pane()) return;
    Pane()->SetWindow(ScrollBar1->value(), ScrollBar2->value());
    AfterSetWindow(true, false, true);
}

// Sends the values from before the step. At width 400, an up click sends 400, and the up-down then
// moves to 401, which the next click sends. The up-downs are left out of the sync because the step
// is still to come.
void THisgramForm::UpDown1Changing() {
    if (!Pane()) return;
    Pane()->SetWindow(UpDown1->value(), UpDown2->value());
    AfterSetWindow(true, true, false);
}

bool THisgramForm::Splitter1CanResize(int&) { return false; }

void THisgramForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Centred on the first show only, so a place the user chose survives hiding and showing again.
    if (FPlaced) return;
    FPlaced = true;
    if (QWidget* owner = parentWidget()) {
        QRect r = frameGeometry();
        r.moveCenter(owner->window()->frameGeometry().center());
        move(r.topLeft());
    }
}

} // namespace vistrel
