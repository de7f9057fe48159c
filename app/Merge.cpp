/*
 * Blends two images of equal size in one window, working on copies so that the study's own data
 * sets stay out of it. Choosing an origin fills the large view and the source view from two tables
 * and notes the size; choosing a destination checks that size, fills the third table and links its
 * attributes to the large view's image. That link is a plain pointer into the third table, so
 * blending has to stop before the table is cleared or destroyed. An origin must therefore come
 * first, and a new origin needs its destination chosen again before it blends. The slider, the
 * tools and new rulers act on the large view.
 */
#include "app/Merge.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/MergeCopy.h"
#include "dicom/dataset/DCM_ViewState.h"
#include "dicom/view/UiGuard.h"
#include "dicom/view/qt/DicomViewWidget.h"
#include "dicom/view/qt/QtGuard.h"
#include "dicom/view/qt/QtText.h"

namespace vistrel {

namespace {

void SetUpView(TDicomView& view) {
    view.Color = clBlack32;
    view.SetScale(1);
    view.SetScaleMode(smScale);
    view.TabStop = true;
    view.SetMagnificationType(mftCUBIC);
}

QToolButton* MakeToolButton(const char* name, const char* hint, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    // The hint serves as both caption and tool tip; the name is only the object name. The parent
    // widget owns the button, so nobody deletes it by hand.
    button->setText(UiTextToQString(hint));
    button->setToolTip(UiTextToQString(hint));
    button->setFixedSize(44, 25);
    return button;
}

// Shows the list's first data set again, rendered at once: the blend reads the
// destination's frame as its own view decoded it.
void ShowFirst(TDicomView& view, TDicomDatasets& list) {
    view.SetDicomDatasets(&list);
    // The index counts within the list just set, so the list has to come first. Callers add a copy
    // to the table before they call this.
    view.SetDatasetIndex(0);
    view.RenderNow();
}

// Tags (0028,0010) and (0028,0011) are DICOM's Rows and Columns, both 16-bit unsigned values, so
// the cast loses nothing of a valid size.
uint16_t ImageRows(TDicomImage& image) { return uint16_t(image.Attributes->GetInteger(0x0028, 0x0010)); }
uint16_t ImageColumns(TDicomImage& image) { return uint16_t(image.Attributes->GetInteger(0x0028, 0x0011)); }

} // namespace

// Members are built in the order the class declares them, and this list relies on it: the views
// exist before the widgets that refer to them, and GroupBox1 before the slider that takes it as
// parent.
TMergeForm::TMergeForm(TAppServices& services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      DicomView1Widget(std::make_unique<TDicomViewWidget>(DicomView1, this)),
      DicomView2Widget(std::make_unique<TDicomViewWidget>(DicomView2, this)),
      DicomView3Widget(std::make_unique<TDicomViewWidget>(DicomView3, this)),
      btnOrigem(new QPushButton(UiTextToQString("Imagem origem"), this)),
      btnDestino(new QPushButton(UiTextToQString("Imagem destino"), this)),
      GroupBox1(new QGroupBox(UiTextToQString(" Transparência "), this)),
      RzTrackBar(new QSlider(Qt::Horizontal, GroupBox1)),
      Label1(new QLabel(UiTextToQString(" Ferramentas "), this)),
      btnNenhuma(MakeToolButton("btnNenhuma", "Nenhuma", this)),
      btnLupa(MakeToolButton("btnLupa", "Lupa", this)),
      btnLinha(MakeToolButton("btnLinha", "Linha", this)),
      btnReset(MakeToolButton("btnReset", "Reset", this)),
      Services(services) {
    setObjectName("MergeForm");
    setWindowTitle(UiTextToQString("Fusão"));
    setFont(QFont("MS Sans Serif", 8));
    resize(760, 560);

    for (TDicomView* view : {&DicomView1, &DicomView2, &DicomView3}) SetUpView(*view);
    DicomView1Widget->setObjectName("DicomView1");
    DicomView2Widget->setObjectName("DicomView2");
    DicomView3Widget->setObjectName("DicomView3");
    DicomView1Widget->setMinimumSize(200, 200);
    DicomView2Widget->setFixedSize(180, 150);
    DicomView3Widget->setFixedSize(180, 150);
    btnOrigem->setObjectName("btnOrigem");
    btnDestino->setObjectName("btnDestino");
    GroupBox1->setObjectName("GroupBox1");
    RzTrackBar->setObjectName("RzTrackBar");
    RzTrackBar->setRange(1, 100);
    // The value is set before valueChanged is connected further down, so the starting 50 does not
    // run RzTrackBarChange().
    RzTrackBar->setValue(50);
    Label1->setObjectName("Label1");
    // This is the one tool button that stays down, so the handlers of the other three each release
    // it.
    btnLupa->setCheckable(true);

    auto* trackLayout = new QVBoxLayout(GroupBox1);
    trackLayout->addWidget(RzTrackBar);
    auto* tools = new QHBoxLayout;
    tools->setSpacing(2);
    for (QToolButton* button : {btnNenhuma, btnLupa, btnLinha, btnReset}) tools->addWidget(button);
    auto* panel = new QVBoxLayout;
    panel->addWidget(DicomView2Widget.get());
    panel->addWidget(btnOrigem);
    panel->addWidget(DicomView3Widget.get());
    panel->addWidget(btnDestino);
    panel->addWidget(GroupBox1);
    panel->addWidget(Label1);
    panel->addLayout(tools);
    panel->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    // Only the large view has a stretch factor, so it takes the extra width when the window grows,
    // while the two small views keep their fixed size.
    layout->addWidget(DicomView1Widget.get(), 1);
    layout->addLayout(panel);

    DicomView1.OnAfterNewDrawObject = [this](TObject* s, TDicomDrawObject* o) { DicomView1AfterNewDrawObject(s, o); };
    DicomView1.OnAfterObjectSize = [this](TObject* s, TDicomDrawObject* o) { DicomView1AfterObjectSize(s, o); };
    connect(btnOrigem, &QPushButton::clicked, this, GuardedSilentSlot([this] { btnOrigemClick(); }));
    connect(btnDestino, &QPushButton::clicked, this, GuardedSilentSlot([this] { btnDestinoClick(); }));
    connect(RzTrackBar, &QSlider::valueChanged, this, GuardedSilentSlot([this] { RzTrackBarChange(); }));
    connect(btnNenhuma, &QToolButton::clicked, this, GuardedSlot([this] { btnNenhumaClick(); }));
    connect(btnLupa, &QToolButton::clicked, this, GuardedSlot([this] { btnLupaClick(); }));
    connect(btnLinha, &QToolButton::clicked, this, GuardedSlot([this] { btnLinhaClick(); }));
    connect(btnReset, &QToolButton::clicked, this, GuardedSlot([this] { btnResetClick(); }));
}

TMergeForm::~TMergeForm() {
    // the blend partner lives in PlmDMTable2, which may go before the blended image
    StopBlend();
}

void TMergeForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Guarded([this] { FormShow(); });
}

// This runs at each show event, so the two small views lose their labels again whenever the window
// is opened.
void TMergeForm::FormShow() {
    DicomView2.SetDisplayLabel(false);
    DicomView3.SetDisplayLabel(false);
}

TDicomDataset* TMergeForm::ActiveDataset() const {
    TCustomDicomImage* pane = Services.ActivePane();
    TDicomDatasets* list = pane ? pane->DicomDatasets() : nullptr;
    if (!list || list->GetCount() == 0) return nullptr;
    // The pane's own index picks the data set, so the copy is taken from the one the pane stands
    // on, not from the first in its list.
    return list->GetItem(pane->DatasetIndex());
}

// Clears the borrowed pointer as well as the blend flag. It has to run while DicomView1 still has
// its image and before PlmDMTable2 is cleared; without an image there is nothing to undo.
void TMergeForm::StopBlend() {
    if (TDicomImage* image = DicomView1.Image()) {
        image->BlendAttributes = nullptr;
        SetBlend(*image, false);
    }
}

void TMergeForm::btnOrigemClick() {
    StopBlend();
    TCustomDicomImage* pane = Services.ActivePane();
    TDicomDatasets* list = pane ? pane->DicomDatasets() : nullptr;
    if (!list || list->GetCount() == 0) return;
    GuardedSilent([&] {
        // The views point into the tables, so they let go first; clearing a table earlier would
        // leave its view with a list whose data sets are gone.
        DicomView1.SetDicomDatasets(nullptr);
        DicomView2.SetDicomDatasets(nullptr);
        PlmDMTable1.Clear();
        PlmDMTable3.Clear();
        TDicomDataset* dataset = ActiveDataset();
        if (!dataset) return;
        // One stream fills two tables, which gives the large view and the source view a data set
        // each. Blending and font settings can then be put on the large view's image alone.
        const std::unique_ptr<TMemoryStream> copy = MergeCopyStream(*dataset);
        AddMergeCopy(PlmDMTable1, *copy);
        AddMergeCopy(PlmDMTable3, *copy);
        ShowFirst(DicomView2, PlmDMTable3);
        ShowFirst(DicomView1, PlmDMTable1);
        if (TDicomImage* image = DicomView1.Image()) {
            image->FontPercent = 1.5;
            image->FontBasis = 3;
        }
        TDicomImage* source = DicomView2.Image();
        // The size is kept for the check in btnDestinoClick(). It becomes 0 by 0 when the source
        // view has no image, a state in which that method stops before comparing.
        FSourceRows = source ? ImageRows(*source) : 0;
        FSourceColumns = source ? ImageColumns(*source) : 0;
    });
    // A return inside the lambda leaves only the lambda, so both views are repainted even when no
    // new copy was made.
    DicomView1.Invalidate();
    DicomView2.Invalidate();
}

void TMergeForm::btnDestinoClick() {
    TCustomDicomImage* pane = Services.ActivePane();
    TDicomDatasets* list = pane ? pane->DicomDatasets() : nullptr;
    if (!list || list->GetCount() == 0) return;
    // Without a source image there is no size to compare with, so the user is told to choose the
    // origin first.
    if (!DicomView2.Image()) {
        Ui().ShowInformation("Por favor, selecione a imagem Origem primeiro.");
        return;
    }
    GuardedSilent([&] {
        TDicomDataset* dataset = ActiveDataset();
        TDicomImage* image = pane->Image();
        if (!dataset || !image) return;
        // The size comes from the pane's image, before anything is copied. With a 512 by 512
        // source, a 512 by 256 image is refused.
        const int rows = ImageRows(*image);
        const int columns = ImageColumns(*image);
        // The size is checked before the old destination goes: a refused one leaves the
        // window, blend included, as it was.
        if (rows != FSourceRows || columns != FSourceColumns) {
            Ui().ShowInformation(MergeSizeMismatchText(rows, columns, FSourceRows, FSourceColumns));
            return;
        }
        // The order matters: the blend drops its pointer into PlmDMTable2, then the view drops the
        // list, and only then is the table cleared.
        StopBlend();
        DicomView3.SetDicomDatasets(nullptr);
        PlmDMTable2.Clear();
        const std::unique_ptr<TMemoryStream> copy = MergeCopyStream(*dataset);
        AddMergeCopy(PlmDMTable2, *copy);
        ShowFirst(DicomView3, PlmDMTable2);
        TDicomImage* blended = DicomView1.Image();
        if (!blended || !DicomView3.Image()) return;
        // The attributes stay owned by the data set in PlmDMTable2; the blended image only borrows
        // them until the next StopBlend().
        blended->BlendAttributes = DicomView3.GetAttributes();
        SetBlend(*blended, true);
        // The blend is part of the rendered picture, so the image is rendered anew; a repaint
        // alone would show the old one.
        DicomView1.RefreshImage();
    });
    DicomView1.Invalidate();
    DicomView3.Invalidate();
}

void TMergeForm::RzTrackBarChange() {
    TDicomImage* image = DicomView1.Image();
    // Moving the slider before an origin is chosen changes no image.
    if (!image) return;
    GuardedSilent([&] {
        SetBlendPercent(*image, RzTrackBar->value());
        DicomView1.RefreshImage();
    });
    DicomView1.Invalidate();
}

void TMergeForm::btnResetClick() {
    // Without an origin image none of the three views is reset, but the magnifier button is
    // released in either case.
    if (TDicomImage* image = DicomView1.Image()) {
        DicomView1.ResetDisplay();
        ResetView(*image);
        DicomView1.RefreshImage();
        DicomView1.Invalidate();
        for (TDicomView* view : {&DicomView2, &DicomView3}) {
            view->ResetDisplay();
            view->RefreshImage();
            view->Invalidate();
        }
    }
    btnLupa->setChecked(false);
}

void TMergeForm::btnLupaClick() { DicomView1.SetLeftMouseInteract(miMagnifier); }

void TMergeForm::btnNenhumaClick() {
    DicomView1.SetLeftMouseInteract(miNone);
    btnLupa->setChecked(false);
}

void TMergeForm::btnLinhaClick() {
    DicomView1.SetDrawKind(dkRuler);
    btnLupa->setChecked(false);
}

void TMergeForm::DicomView1AfterNewDrawObject(TObject* sender, TDicomDrawObject* object) {
    if (!object) return;
    // The label is the measured text, and it is set again by the handler called last, which also
    // serves later changes of size.
    object->Label = object->GetMeasureText();
    DicomView1.SetLeftMouseInteract(miNone);
    // Drawing ends after one object, so each further ruler needs another click on btnLinha.
    DicomView1.SetDrawKind(dkNone);
    DicomView1AfterObjectSize(sender, object);
}

void TMergeForm::DicomView1AfterObjectSize(TObject* /*sender*/, TDicomDrawObject* object) {
    if (object) object->Label = object->GetMeasureText();
}

} // namespace vistrel
