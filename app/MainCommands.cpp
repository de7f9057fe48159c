#include "app/MainCommands.h"

#include <algorithm>

#include <QAction>
#include <QActionGroup>
#include <QCursor>
#include <QFile>
#include <QFileDialog>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "app/ClientViewerForm.h"
#include "app/CustomZoom.h"
#include "app/DicomDump.h"
#include "app/GotoImage.h"
#include "app/ImageList.h"
#include "app/ScreenLayout.h"
#include "app/SplashScreen.h"
#include "app/StudyInfoView.h"
#include "app/ToolbarFlow.h"
#include "app/ToolbarPictures.h"
#include "app/WorkingDialog.h"
#include "app/core/CommandAutoHide.h"
#include "app/core/CommandCalibration.h"
#include "app/core/CommandSync.h"
#include "app/core/CommandTables.h"
#include "app/core/ExportImages.h"
#include "app/core/LutStore.h"
#include "app/core/MakerSettings.h"
#include "dicom/dataset/DCM_Selection.h"
#include "dicom/dataset/DCM_ViewState.h"
#include "dicom/view/DCMMultiImage.h"
#include "dicom/view/DicomMultiLayoutViewer.h"
#include "dicom/view/UiGuard.h"
#include "dicom/view/qt/QtText.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Streams.h"

namespace vistrel {

namespace {

// The busy box of the export over TWorkingDialog.
class TWorkingBusyBox : public TExportBusyBox {
public:
    void Show(const std::string& text) override { dialog_ = std::make_unique<TWorkingDialog>(text); }
    void SetText(const std::string& text) override {
        if (dialog_) dialog_->SetText(text);
    }
    void Close() override {
        if (dialog_) dialog_->Close();
        dialog_.reset();
    }

private:
    std::unique_ptr<TWorkingDialog> dialog_;
};

// Sets the window's Busy flag for a scope.
class TBusyScope {
public:
    explicit TBusyScope(TClientViewerForm& window) : window_(window), before_(window.Busy) { window_.Busy = true; }
    ~TBusyScope() { window_.Busy = before_; }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    TClientViewerForm& window_;
    bool before_;
};

} // namespace

const int TMainCommands::ToolButtonNumbers[38] = {3,  7,  5,  9,  8,  10, 11, 51, 13, 14, 15, 18, 17,
                                                  19, 24, 25, 26, 27, 28, 31, 56, 29, 50, 30, 12, 32,
                                                  33, 49, 69, 34, 35, 36, 37, 38, 39, 40, 43, 48};
const int TMainCommands::StudyButtonNumbers[37] = {5,  7,  8,  9,  10, 11, 12, 13, 14, 15, 17, 18, 19,
                                                   24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
                                                   37, 38, 39, 40, 43, 48, 49, 50, 51, 56, 69};

int TSaveFileDialog::ExecDialog() {
    QFileDialog dialog(Parent, UiTextToQString(Title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList parts = UiTextToQString(Filter).split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) filters << parts[i];
    dialog.setNameFilters(filters);
    if (FilterIndex >= 1 && FilterIndex <= filters.size()) dialog.selectNameFilter(filters[FilterIndex - 1]);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        ModalResult = mrCancel;
        return ModalResult;
    }
    FilterIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (FilterIndex < 1) FilterIndex = 1;
    const QByteArray name = QFile::encodeName(dialog.selectedFiles().front());
    FileName.assign(name.constData(), size_t(name.size()));
    ModalResult = mrOk;
    return ModalResult;
}

// The last checked action of each exclusive group, so that a click whose handler does
// nothing can be undone.
class TMainCommands::TChecks {
public:
    void Remember(QAction* action) {
        if (QActionGroup* group = action->actionGroup()) last_[group] = group->checkedAction();
    }
    // Puts the marks back as they were before Qt's own toggle of this click.
    void Undo(QAction* action) {
        if (!action->isCheckable()) return;
        if (QActionGroup* group = action->actionGroup()) {
            QAction* before = last_.count(group) ? last_[group] : nullptr;
            if (before) {
                before->setChecked(true);
            } else if (QAction* now = group->checkedAction()) {
                now->setChecked(false);
            }
        } else {
            action->setChecked(!action->isChecked());
        }
    }

private:
    std::map<QActionGroup*, QAction*> last_;
};

TMainCommands::TMainCommands(TMainCommandsHost& host) : host_(host), checks_(std::make_unique<TChecks>()) {
    CursorSource = [] { return QCursor::pos(); };
}

TMainCommands::~TMainCommands() = default;

int TMainCommands::TagOf(const QAction* action) { return action ? action->data().toInt() : 0; }

// --- Building --------------------------------------------------------------------------

QAction* TMainCommands::AddItem(QMenu& menu, const char* caption, int tag, std::function<void(QAction*)> handler,
                                bool checkable) {
    QAction* action = menu.addAction(UiTextToQString(caption));
    action->setData(tag);
    action->setCheckable(checkable);
    // an item without a handler keeps its check mark when clicked
    QObject::connect(action, &QAction::triggered, action, [this, action, handler = std::move(handler)] {
        checks_->Undo(action);
        if (handler) Guarded([&] { handler(action); });
        checks_->Remember(action);
    });
    return action;
}

QAction* TMainCommands::AddButton(int number, const char* caption, const char* hint, int tag,
                                  std::function<void(QAction*)> handler, bool checkable) {
    auto* action = new QAction(UiTextToQString(caption), TBToolbar1);
    action->setObjectName(QStringLiteral("ToolButton%1").arg(number));
    action->setToolTip(UiTextToQString(hint ? hint : caption));
    action->setStatusTip(UiTextToQString(hint ? hint : caption));
    action->setData(tag);
    action->setCheckable(checkable);
    QObject::connect(action, &QAction::triggered, action, [this, action, handler = std::move(handler)] {
        checks_->Undo(action);
        Guarded([&] { handler(action); });
        checks_->Remember(action);
    });
    buttons_[number] = action;
    buttonOrder_.push_back(action);
    flow_->AddButton(action);
    return action;
}

void TMainCommands::Build() {
    BuildMenus();
    BuildToolbar();
    Timer1 = new QTimer(&host_.Frame());
    Timer1->setInterval(100);
    QObject::connect(Timer1, &QTimer::timeout, Timer1, [this] { GuardedSilent([this] { Timer1Timer(); }); });
    Timer1->start();
}

void TMainCommands::BuildMenus() {
    QMenuBar* bar = host_.Frame().menuBar();
    auto on = [this](void (TMainCommands::*f)()) { return [this, f](QAction*) { (this->*f)(); }; };
    auto onItem = [this](void (TMainCommands::*f)(QAction*)) { return [this, f](QAction* a) { (this->*f)(a); }; };
    auto group = [this](std::initializer_list<QAction*> actions,
                        QActionGroup::ExclusionPolicy policy = QActionGroup::ExclusionPolicy::Exclusive) {
        auto* g = new QActionGroup(&host_.Frame());
        g->setExclusionPolicy(policy);
        for (QAction* a : actions) {
            a->setCheckable(true);
            g->addAction(a);
        }
        return g;
    };

    Arquivos1 = bar->addMenu(UiTextToQString("Arquivos"));
    itemAbrir = AddItem(*Arquivos1, "Abrir uma pasta de imagens DICOM...", 0, [this](QAction*) { host_.OpenFolder(); });
    itemAbrir->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    itemAbrirImagem = AddItem(*Arquivos1, "Abrir uma imagem DICOM...", 0, [this](QAction*) { host_.OpenFile(); });
    itemExportar = AddItem(*Arquivos1, "Exportar....", 0, on(&TMainCommands::itemExportarClick));
    N2 = Arquivos1->addSeparator();
    DICOMDump1 = AddItem(*Arquivos1, "DICOM Dump", 0, on(&TMainCommands::DICOMDump1Click));
    DICOMDump1->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D));
    BarraFerramentas1 = Arquivos1->addMenu(UiTextToQString("Barra de ferramentas"));
    AutoHide1 = AddItem(*BarraFerramentas1, "Auto ocultar", 0, on(&TMainCommands::AutoHide1Click), true);
    BarraFerramentas1->addSeparator();
    Small1 = AddItem(*BarraFerramentas1, "Pequeno", 0, onItem(&TMainCommands::Small1Click));
    Medium1 = AddItem(*BarraFerramentas1, "Médio", 1, onItem(&TMainCommands::Small1Click));
    Large1 = AddItem(*BarraFerramentas1, "Grande", 2, onItem(&TMainCommands::Small1Click));
    group({Small1, Medium1, Large1});
    Check(Medium1, true);
    BarraFerramentas1->addSeparator();
    DefaultLeft1 = AddItem(*BarraFerramentas1, "Padrão a esquerda", 0, onItem(&TMainCommands::DefaultLeft1Click));
    DefaultRight1 = AddItem(*BarraFerramentas1, "Padrão a direita", 1, onItem(&TMainCommands::DefaultLeft1Click));
    DefaultTop1 = AddItem(*BarraFerramentas1, "Padrão em cima", 2, onItem(&TMainCommands::DefaultLeft1Click));
    DefaultBottom1 = AddItem(*BarraFerramentas1, "Padrão em baixo", 3, onItem(&TMainCommands::DefaultLeft1Click));
    group({DefaultLeft1, DefaultRight1, DefaultTop1, DefaultBottom1});
    Check(DefaultTop1, true);
    BarraFerramentas1->addSeparator();
    StatusBar1 = AddItem(*BarraFerramentas1, "Exibir barra de status", 0, on(&TMainCommands::StatusBar1Click), true);
    StatusBar1->setChecked(true);
    N5 = Arquivos1->addSeparator();
    Imageliistform1 = AddItem(*Arquivos1, "Lista de imagens", 0, on(&TMainCommands::Imageliistform1Click), true);
    N6 = Arquivos1->addSeparator();
    itemSair = AddItem(*Arquivos1, "&Sair", 0, on(&TMainCommands::itemSairClick));
    itemSair->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));

    Ferramentas1 = bar->addMenu(UiTextToQString("Ferramentas"));
    auto pan = onItem(&TMainCommands::Pan1Click);
    None1 = AddItem(*Ferramentas1, "Nenhuma ( Botão esquerdo do mouse )", -1, pan);
    Stack1 = AddItem(*Ferramentas1, "Pilha", 0, pan);
    StackOrder1 = Ferramentas1->addMenu(UiTextToQString("Ordenação da pilha"));
    auto order = onItem(&TMainCommands::ImageNumber1Click);
    ImageNumber1 = AddItem(*StackOrder1, "Número da imagem", 0, order);
    SliceLocation1 = AddItem(*StackOrder1, "Localização do corte", 1, order);
    SliceLocationInverse1 = AddItem(*StackOrder1, "Localização do corte inverso", 2, order);
    AcquisitionTime1 = AddItem(*StackOrder1, "Hora da aquisição", 3, order);
    ImageTime1 = AddItem(*StackOrder1, "Hora da imagem", 4, order);
    group({ImageNumber1, SliceLocation1, SliceLocationInverse1, AcquisitionTime1, ImageTime1},
          QActionGroup::ExclusionPolicy::ExclusiveOptional);
    Check(ImageNumber1, true);
    StackOrder1->addSeparator();
    GotoImage1 = AddItem(*StackOrder1, "Localizar imagem...", 0, on(&TMainCommands::GotoImage1Click));
    Ferramentas1->addSeparator();
    WindowLevelOptions1 = Ferramentas1->addMenu(UiTextToQString("Window/Level Options"));
    WindowLevelOptions1->menuAction()->setVisible(false);
    {
        auto linear = on(&TMainCommands::Linear1Click);
        QAction* l = AddItem(*WindowLevelOptions1, "Linear", 0, linear);
        QAction* s = AddItem(*WindowLevelOptions1, "Sigmoidal", 1, linear);
        QAction* c = AddItem(*WindowLevelOptions1, "Custom...", 2, linear);
        QAction* v = AddItem(*WindowLevelOptions1, "Sensitivity...", 3, linear);
        group({l, s, c, v});
        Check(l, true);
    }
    ResetImageSettings1 = AddItem(*Ferramentas1, "Reset", 0, on(&TMainCommands::ResetImageSettings1Click));
    Ferramentas1->addSeparator();
    Invert1 = AddItem(*Ferramentas1, "Inverter", 0, on(&TMainCommands::Invert1Click), true);
    Magnifier1 = AddItem(*Ferramentas1, "Lupa", 10, pan, true);
    Scroll1 = AddItem(*Ferramentas1, "Pan", 4, pan);
    SelectZoom1 = AddItem(*Ferramentas1, "Selecionar Zoom", 6, pan);
    Zoom1 = AddItem(*Ferramentas1, "Zoom", 5, pan);
    ZoomOptions1 = Ferramentas1->addMenu(UiTextToQString("Opções de zoom"));
    auto zoom = onItem(&TMainCommands::N1001Click);
    AddItem(*ZoomOptions1, "100%", 0, zoom);
    AddItem(*ZoomOptions1, "200%", 1, zoom);
    AddItem(*ZoomOptions1, "400%", 2, zoom);
    AddItem(*ZoomOptions1, "Customizar...", 3, zoom);
    Ferramentas1->addSeparator();
    // "Lupa", "3D Cursor" and "Densidade (HU)" are check items outside the radio group
    Cursor3D1 = AddItem(*Ferramentas1, "3D Cursor", 8, pan, true);
    Probe1 = AddItem(*Ferramentas1, "Densidade (HU)", 9, pan, true);
    LineProfile1 = AddItem(*Ferramentas1, "Linha de densidade (HU)", 7, pan);
    group({None1, Stack1, Scroll1, SelectZoom1, Zoom1, LineProfile1}, QActionGroup::ExclusionPolicy::ExclusiveOptional);
    PaletaLUT1 = Ferramentas1->addMenu(UiTextToQString("Paleta de cores (LUT)..."));
    PaletaLUT1->addAction(UiTextToQString("Nenhuma..."));
    PaletaLUT1->addSeparator();
    Ferramentas1->addSeparator();
    ScreenLayout1 = AddItem(*Ferramentas1, "Layout de tela", 0, on(&TMainCommands::ScreenLayout1Click));
    ShowStudyInformation1 =
        AddItem(*Ferramentas1, "Exibir informações sobre o estudo", 0, on(&TMainCommands::ShowStudyInformation1Click));
    ShowInformationLabels1 =
        AddItem(*Ferramentas1, "Exibir rótulos", 0, on(&TMainCommands::ShowInformationLabels1Click), true);
    ShowInformationLabels1->setChecked(true);
    Ferramentas1->addSeparator();
    ShowAllReferenceLines1 = AddItem(*Ferramentas1, "Exibir todas as linhas de referência", 0, {});
    ShowCurrentReferenceLine1 = AddItem(*Ferramentas1, "Exibir a linha de referência corrente", 0, {});
    ShowFirstLastReferenceLines1 = AddItem(*Ferramentas1, "Exibir a primeira e a última linha de referência", 0, {});
    HideReferenceLine1 =
        AddItem(*Ferramentas1, "Esconde a linha de referência", 0, on(&TMainCommands::ToolButton69Click));
    group({ShowAllReferenceLines1, ShowCurrentReferenceLine1, ShowFirstLastReferenceLines1, HideReferenceLine1},
          QActionGroup::ExclusionPolicy::ExclusiveOptional);
    Check(HideReferenceLine1, true);
    Ferramentas1->addSeparator();
    auto sync = onItem(&TMainCommands::AutoSeriesSynchronizationClick);
    AutoSeriesSynchronization1 = AddItem(*Ferramentas1, "Sincronização automatica das séries", 0, sync);
    ManualSeriesSynchronization1 = AddItem(*Ferramentas1, "Sincronização manual das séries", 1, sync);
    group({AutoSeriesSynchronization1, ManualSeriesSynchronization1});
    Check(ManualSeriesSynchronization1, true);
    Ferramentas1->addSeparator();
    FlipHorizontal1 = AddItem(*Ferramentas1, "Virar Horizontal", 0, on(&TMainCommands::FlipHorizontal1Click), true);
    FlipVertical1 = AddItem(*Ferramentas1, "Virar Vertical", 0, on(&TMainCommands::FlipVertical1Click), true);

    Medidas1 = bar->addMenu(UiTextToQString("Medidas"));
    auto measure = onItem(&TMainCommands::MeasurementToolArrow1Click);
    Ruler1 = AddItem(*Medidas1, "Linha", 0, measure);
    Medidas1->addSeparator();
    Polyline1 = AddItem(*Medidas1, "Desenhar comprimento", 4, measure);
    Polygon1 = AddItem(*Medidas1, "Poligono", 5, measure);
    Angle1 = AddItem(*Medidas1, "Ângulo", 6, measure);
    ROICircle1 = AddItem(*Medidas1, "ROI ( Circulo )", 8, measure);
    group({Ruler1, Polyline1, Polygon1, Angle1, ROICircle1}, QActionGroup::ExclusionPolicy::ExclusiveOptional);
    Medidas1->addSeparator();
    Calibrate1 = AddItem(*Medidas1, "Calibrar a medida", 0, on(&TMainCommands::ToolButton31Click));
    ClearMeasureTools1 = AddItem(*Medidas1, "Limpar medidas", 0, on(&TMainCommands::ClearMeasureTools1Click));

    Navegacao1 = bar->addMenu(UiTextToQString("Navegação"));
    PreviousSeries1 = AddItem(*Navegacao1, "Série anterior", 0, on(&TMainCommands::PreviousSeries1Click));
    NextSeries1 = AddItem(*Navegacao1, "Próxima série", 0, on(&TMainCommands::NextSeries1Click));
    PreviousImage1 = AddItem(*Navegacao1, "Imagem anterior", 0, on(&TMainCommands::PreviousImage1Click));
    NextImage1 = AddItem(*Navegacao1, "Próxima imagem", 0, on(&TMainCommands::NextImage1Click));
    Navegacao1->addSeparator();
    auto wheel = onItem(&TMainCommands::MouseWheelScale1Click);
    MouseWheelZoom1 = AddItem(*Navegacao1, "Mouse Wheel - Zoom", 0, wheel);
    MouseWheelStack1 = AddItem(*Navegacao1, "Mouse Wheel - Stack", 1, wheel);
    group({MouseWheelZoom1, MouseWheelStack1});
    Check(MouseWheelStack1, true);

    Cine1 = bar->addMenu(UiTextToQString("Cine"));
    Start1 = AddItem(*Cine1, "Iniciar", 0, on(&TMainCommands::Start1Click), true);
    Speed1 = Cine1->addMenu(UiTextToQString("Velocidade"));
    static const char* const speeds[CineSpeedCount] = {"30fps", "25fps", "20fps", "15fps",
                                                       "10fsp", "5fps",  "2fps",  "1fps"};
    auto speed = onItem(&TMainCommands::N30fps1Click);
    auto* speedGroup = new QActionGroup(&host_.Frame());
    for (int i = 0; i < CineSpeedCount; ++i) {
        QAction* a = AddItem(*Speed1, speeds[i], i, speed, true);
        speedGroup->addAction(a);
        Speeds.push_back(a);
    }
    Check(Speeds[0], true);
    Direction1 = AddItem(*Cine1, "Direção", 0, on(&TMainCommands::Direction1Click), true);

    Windows1 = bar->addMenu(UiTextToQString("Windows"));
    Cascata1 = AddItem(*Windows1, "Cascata", 0, on(&TMainCommands::Cascata1Click));
    tulo1 = AddItem(*Windows1, "Título", 0, on(&TMainCommands::tulo1Click));

    Ajuda1 = bar->addMenu(UiTextToQString("Ajuda"));
    Conteudo1 = AddItem(*Ajuda1, "&Conteúdo", 0, {});
    Ajuda1->addSeparator();
    itemQuelby = AddItem(*Ajuda1, "Conheça a Quelby...", 0, on(&TMainCommands::itemQuelbyClick));
    itemCorvatek = AddItem(*Ajuda1, "Conheça o Corvatek...", 0, on(&TMainCommands::itemCorvatekClick));
    Ajuda1->addSeparator();
    Sobre1 = AddItem(*Ajuda1, "Sobre...", 0, on(&TMainCommands::Sobre1Click));

    Hisgram1 = new QAction(&host_.Frame());
    Hisgram1->setCheckable(true);
}

void TMainCommands::BuildToolbar() {
    TBToolbar1 = new QToolBar(&host_.Frame());
    TBToolbar1->setObjectName(QStringLiteral("TBToolbar1"));
    TBToolbar1->setWindowTitle(UiTextToQString("Barra de ferramentas"));
    TBToolbar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    host_.Frame().addToolBar(Qt::TopToolBarArea, TBToolbar1);
    // the buttons wrap onto further rows (columns when docked at a side) in one panel
    flow_ = new TToolbarFlow(*TBToolbar1);
    TBToolbar1->addWidget(flow_);
    auto on = [this](void (TMainCommands::*f)()) { return [this, f](QAction*) { (this->*f)(); }; };
    auto onItem = [this](void (TMainCommands::*f)(QAction*)) { return [this, f](QAction* a) { (this->*f)(a); }; };
    auto pan = onItem(&TMainCommands::Pan1Click);
    auto measure = onItem(&TMainCommands::MeasurementToolArrow1Click);

    AddButton(3, "Abrir", "Abrir uma image DICOM", 0, [this](QAction*) { host_.OpenFolder(); });
    AddButton(7, "Nenhuma ( Ação do Mouse )", nullptr, -1, pan, true);
    AddButton(5, "Pilha", nullptr, 0, pan, true);
    AddButton(9, "Pan", nullptr, 4, pan, true);
    AddButton(8, "Lupa", nullptr, 10, pan, true);
    AddButton(10, "Selecionar Zoom", nullptr, 6, pan, true);
    AddButton(11, "Reset", nullptr, 0, on(&TMainCommands::ResetImageSettings1Click));
    AddButton(51, "Exibir rótulos", nullptr, 0, on(&TMainCommands::ShowInformationLabels1Click), true)
        ->setChecked(true);
    AddButton(13, "Adicionar uma anotação", "Adicionar um anotação", 10, measure, true);
    AddButton(14, "Cine", nullptr, 0, on(&TMainCommands::Start1Click), true);
    AddButton(15, "Layout de tela", nullptr, 0, on(&TMainCommands::ScreenLayout1Click));
    AddButton(18, "Seleciona/Desmarca todas as séries", nullptr, 0, on(&TMainCommands::ToolButton18Click));
    AddButton(17, "Seleciona/Desmarca todas as imagens da série selecionada", nullptr, 0,
              on(&TMainCommands::ToolButton17Click));
    AddButton(19, "Exibir informações sobre o estudo", nullptr, 0, on(&TMainCommands::ShowStudyInformation1Click));
    AddButton(24, "Série anterior", nullptr, 0, on(&TMainCommands::PreviousSeries1Click));
    AddButton(25, "Próxima série", nullptr, 0, on(&TMainCommands::NextSeries1Click));
    AddButton(26, "Imagem anterior", nullptr, 0, on(&TMainCommands::PreviousImage1Click));
    AddButton(27, "Próxima imagem", nullptr, 0, on(&TMainCommands::NextImage1Click));
    AddButton(28, "Linha", nullptr, 0, measure, true);
    AddButton(31, "Calibrar medida", nullptr, 11, on(&TMainCommands::ToolButton31Click));
    AddButton(56, "Desenhar comprimento", nullptr, 4, measure, true);
    AddButton(29, "Ângulo", nullptr, 6, measure, true);
    AddButton(50, "ROI ( circulo )", nullptr, 8, measure, true);
    AddButton(30, "Limpar todas ferramentas de medidas", nullptr, 0, on(&TMainCommands::ClearMeasureTools1Click));
    AddButton(12, "3D Cursor", nullptr, 8, pan, true);
    AddButton(32, "Exibir todas as linhas de referência", nullptr, 0, on(&TMainCommands::ToolButton32Click), true);
    AddButton(33, "Exibir a primeira e a última linha de referência", nullptr, 0,
              on(&TMainCommands::ToolButton33Click), true);
    AddButton(49, "Exibir a linha de referência corrente", nullptr, 0, on(&TMainCommands::ToolButton49Click), true);
    AddButton(69, "Esconde a linha de referência", nullptr, 0, on(&TMainCommands::ToolButton69Click), true)
        ->setChecked(true);
    auto sync = onItem(&TMainCommands::ToolButton34Click);
    AddButton(34, "Sincronização automatica das séries", nullptr, 0, sync, true);
    AddButton(35, "Sincronização manual das séries", nullptr, 1, sync, true)->setChecked(true);
    AddButton(36, "Virar na Horizontal", nullptr, 0, on(&TMainCommands::FlipHorizontal1Click), true);
    AddButton(37, "Virar Vertical", nullptr, 0, on(&TMainCommands::FlipVertical1Click), true);
    AddButton(38, "Girar 90 graus no sentido anti-horário", nullptr, 0, on(&TMainCommands::ToolButton38Click));
    AddButton(39, "Girar 90 graus no sentido horário", nullptr, 0, on(&TMainCommands::ToolButton39Click));
    AddButton(40, "Inverter", nullptr, 0, on(&TMainCommands::Invert1Click), true);
    AddButton(43, "Visualizar Key Image", nullptr, 0, on(&TMainCommands::ToolButton43Click), true);
    AddButton(48, "Lista de imagens", nullptr, 0, on(&TMainCommands::Imageliistform1Click), true);

    // Group index 1: the mouse tools and the measurements check one another.
    auto* tools = new QActionGroup(&host_.Frame());
    tools->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (int n : {7, 5, 9, 8, 10, 13, 28, 56, 29, 50, 12}) tools->addAction(buttons_[n]);
    auto* sync2 = new QActionGroup(&host_.Frame());
    for (int n : {34, 35}) sync2->addAction(buttons_[n]);
    Check(buttons_[35], true);

    // the chevron of the buttons that do not fit: hint "Mais botões|"
    if (auto* chevron = TBToolbar1->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
        chevron->setToolTip(UiTextToQString("Mais botões"));

    host_.ToolbarImages(32) = ToolbarPictures(32);
    ApplyToolbarPictures(32);
}

void TMainCommands::ApplyToolbarPictures(int size) {
    const QList<QImage>& pictures = host_.ToolbarImages(size);
    for (size_t i = 0; i < buttonOrder_.size(); ++i)
        if (qsizetype(i) < pictures.size()) buttonOrder_[i]->setIcon(QIcon(QPixmap::fromImage(pictures[qsizetype(i)])));
    TBToolbar1->setIconSize(QSize(size, size));
    flow_->SetIconSize(QSize(size, size));
    toolbarSize_ = size;
}

QAction* TMainCommands::ToolButton(int number) const {
    auto it = buttons_.find(number);
    return it == buttons_.end() ? nullptr : it->second;
}

void TMainCommands::Check(QAction* action, bool checked) {
    action->setChecked(checked);
    checks_->Remember(action);
}

// --- What the main window uses ---------------------------------------------------------

void TMainCommands::ClearLutMenu() {
    if (PaletaLUT1) PaletaLUT1->clear();
}

void TMainCommands::AddLutItem(const std::string& caption) {
    if (!PaletaLUT1) return;
    QAction* action = PaletaLUT1->addAction(UiTextToQString(caption));
    QObject::connect(action, &QAction::triggered, action, [this, action] { Guarded([&] { LutItemClick(action); }); });
}

TReferenceLineMode TMainCommands::ReferenceLineMode() const {
    if (ShowAllReferenceLines1 && ShowAllReferenceLines1->isChecked()) return rlmAll;
    if (ShowCurrentReferenceLine1 && ShowCurrentReferenceLine1->isChecked()) return rlmCurrent;
    if (ShowFirstLastReferenceLines1 && ShowFirstLastReferenceLines1->isChecked()) return rlmFirstAndLast;
    return rlmHide;
}

bool TMainCommands::AutoSeriesSync() const {
    return AutoSeriesSynchronization1 && AutoSeriesSynchronization1->isChecked();
}

bool TMainCommands::ShowLabelsChecked() const { return !ShowInformationLabels1 || ShowInformationLabels1->isChecked(); }

void TMainCommands::SetShowLabelsChecked(bool checked) {
    if (ShowInformationLabels1) ShowInformationLabels1->setChecked(checked);
    if (QAction* b = ToolButton(51)) b->setChecked(checked);
}

void TMainCommands::SetCineButtonDown(bool down) {
    if (Start1) Start1->setChecked(down);
    if (QAction* b = ToolButton(14)) b->setChecked(down);
}

void TMainCommands::UncheckImageList() { SetImageListChecked(false); }

void TMainCommands::SetImageListChecked(bool checked) {
    if (Imageliistform1) Imageliistform1->setChecked(checked);
    if (QAction* b = ToolButton(48)) b->setChecked(checked);
}

void TMainCommands::CheckStackOrder(int tag) {
    for (QAction* a : {ImageNumber1, SliceLocation1, SliceLocationInverse1, AcquisitionTime1, ImageTime1})
        if (a && TagOf(a) == tag) Check(a, true);
    FStackOrder = tag;
}

// --- Shared terms ----------------------------------------------------------------------

TClientViewerForm* TMainCommands::Window() { return host_.ActiveStudyWindow(); }

TDicomMultiLayoutViewer* TMainCommands::Layout() {
    TClientViewerForm* window = Window();
    return window ? window->DicomMultiViewer1 : nullptr;
}

TDicomMultiViewer* TMainCommands::Grid() {
    TDicomMultiLayoutViewer* layout = Layout();
    return layout ? layout->GetActiveViewer() : nullptr;
}

TCustomDicomImage* TMainCommands::Pane() {
    TDicomMultiViewer* grid = Grid();
    return grid && grid->GetViewCount() > 0 ? &grid->GetActiveView() : nullptr;
}

bool TMainCommands::G1() { return Layout() != nullptr; }
bool TMainCommands::G2() { return G1() && Window()->SeriesCount() > 0; }
bool TMainCommands::G3() {
    if (!G2()) return false;
    TCustomDicomImage* pane = Pane();
    return !pane || !pane->IsCineRunning();
}

bool TMainCommands::SyncOn() {
    TDicomMultiLayoutViewer* layout = Layout();
    return layout && layout->UpdateAllImageProperty();
}

TDicomMultiLayoutViewer& TMainCommands::ActiveLayoutViewer() {
    TDicomMultiLayoutViewer* layout = Layout();
    if (!layout) throw Exception("Nenhuma imagem aberta.");
    return *layout;
}

TDicomMultiViewer& TMainCommands::ActiveViewer() {
    TDicomMultiLayoutViewer* layout = Layout();
    if (!layout) throw Exception("Nenhuma imagem aberta");
    TDicomMultiViewer* grid = layout->GetActiveViewer();
    if (!grid) throw Exception("Nenhuma imagem aberta");
    return *grid;
}

std::vector<TDicomDatasets*> TMainCommands::AllStudies() const {
    std::vector<TDicomDatasets*> studies;
    if (TImageListForm* list = host_.ImageList())
        for (int i = 0; i < list->TabCount(); ++i)
            if (TImageTab* tab = list->Tab(i); tab && tab->Thumbnails)
                if (TDicomDatasets* table = tab->Strip().DicomDatasets()) studies.push_back(table);
    return studies;
}

void TMainCommands::ForSyncTargets(const std::function<void(TDicomImage&)>& fn) {
    TDicomMultiViewer* grid = Grid();
    const std::string series = grid ? grid->SeriesUID() : std::string();
    for (TDicomImage* image : SyncTargets(AllStudies(), SyncOn(), AutoSeriesSync(), series)) fn(*image);
    Layout()->RepaintAll();
}

// --- Mouse tools and measurements ------------------------------------------------------

void TMainCommands::Pan1Click(QAction* sender) {
    if (!G3()) return;
    const int tag = TagOf(sender);
    if (sender) Check(sender, MouseToolChecks(tag));
    TDicomMultiLayoutViewer& layout = *Layout();
    layout.SetLeftMouseInteract(miNone);
    layout.SetRightMouseInteract(miNone);
    layout.SetRightMouseInteract(miWindow);
    layout.SetDrawKind(dkNone);
    const TMouseToolChoice choice = MouseToolOfTag(tag);
    layout.SetLeftMouseInteract(choice.Left);
    layout.SetRightMouseInteract(choice.Right);
    layout.SetDrawKind(choice.DrawKind);
    layout.RefreshAll();
}

void TMainCommands::MeasurementToolArrow1Click(QAction* sender) {
    if (!G3()) return;
    if (sender) Check(sender, true);
    TDicomMultiLayoutViewer& layout = *Layout();
    layout.SetLeftMouseInteract(miNone);
    layout.SetDrawKind(dkNone);
    layout.SetDrawKind(MeasurementKindOfTag(TagOf(sender)));
}

// --- View commands ---------------------------------------------------------------------

void TMainCommands::ClearMeasureTools1Click() {
    if (!G2()) return;
    if (TDicomMultiViewer* grid = Grid()) {
        grid->ClearDrawObjects();
        grid->RepaintViews();
    }
}

void TMainCommands::ResetImageSettings1Click() {
    if (!G2()) return;
    TDicomMultiViewer* grid = Grid();
    if (!SyncOn()) {
        if (grid) {
            grid->ResetAll();
            grid->RefreshViews();
        }
        return;
    }
    for (TDicomImage* image : ImagesOf(StudyAttributes(AllStudies(), AutoSeriesSync()))) ResetView(*image);
    Layout()->RefreshAll();
}

void TMainCommands::FlipHorizontal1Click() {
    if (!G1()) return;
    FlipHorizontal1->setChecked(!FlipHorizontal1->isChecked());
    const bool value = FlipHorizontal1->isChecked();
    ToolButton(36)->setChecked(value);
    if (!G2()) return;
    ForSyncTargets([value](TDicomImage& image) { SetFlipHorizontal(image, value); });
}

void TMainCommands::FlipVertical1Click() {
    if (!G1()) return;
    FlipVertical1->setChecked(!FlipVertical1->isChecked());
    const bool value = FlipVertical1->isChecked();
    ToolButton(37)->setChecked(value);
    if (!G2()) return;
    ForSyncTargets([value](TDicomImage& image) { SetFlipVertical(image, value); });
}

void TMainCommands::Invert1Click() {
    if (!G1()) return;
    Invert1->setChecked(!Invert1->isChecked());
    const bool value = Invert1->isChecked();
    if (G2()) ForSyncTargets([value](TDicomImage& image) { image.SetInvert(value); });
    ToolButton(40)->setChecked(value);
}

void TMainCommands::Rotate(int quarterTurns) {
    if (!G2()) return;
    TCustomDicomImage* pane = Pane();
    TDicomImage* image = pane ? pane->Image() : nullptr;
    if (!image) return;
    const int rotation = (image->Rotation + quarterTurns) % 4;
    TDicomMultiViewer* grid = Grid();
    const std::string series = grid ? grid->SeriesUID() : std::string();
    for (TDicomImage* target : SyncTargets(AllStudies(), SyncOn(), AutoSeriesSync(), series)) {
        SetRotation(*target, rotation);
        SetZoom(*target, 1.0);
        SetPanX(*target, 0);
        SetPanY(*target, 0);
    }
    Layout()->RefreshAll();
}

void TMainCommands::ToolButton38Click() { Rotate(1); }
void TMainCommands::ToolButton39Click() { Rotate(3); }

void TMainCommands::N1001Click(QAction* sender) {
    if (!G1()) return;
    double zoom = ZoomOfTag(TagOf(sender));
    if (TagOf(sender) == 3) {
        TInputCustomZoomForm dialog(&host_.Frame());
        // a cancelled dialog gives no factor: nothing changes
        if (Ui().ShowModal(dialog) != mrOk) return;
        zoom = dialog.ZoomFactor();
    }
    if (SyncOn()) {
        for (TDicomImage* image : ImagesOf(StudyAttributes(AllStudies(), false))) SetZoom(*image, zoom);
    } else if (TCustomDicomImage* pane = Pane()) {
        if (TDicomImage* image = pane->Image()) SetZoom(*image, zoom);
    }
    Layout()->RefreshAll();
}

void TMainCommands::LutItemClick(QAction* item) {
    if (!G1() || !item) return;
    const QByteArray name = item->text().toUtf8();
    const TLutRow* row = host_.ColourTables().FindByName(std::string_view(name.constData(), size_t(name.size())));
    if (!row || !row->LUT_DATA) return;
    auto streamOf = [&] {
        auto stream = std::make_unique<TMemoryStream>();
        stream->WriteBuffer(row->LUT_DATA->data(), int64_t(row->LUT_DATA->size()));
        stream->SetPosition(0);
        return stream;
    };
    if (SyncOn()) {
        for (TDicomImage* image : ImagesOf(StudyAttributes(AllStudies(), false))) image->LoadPalette(streamOf().get());
    } else if (TDicomMultiViewer* grid = Grid()) {
        grid->LoadLookupTable(streamOf().get());
    }
    Layout()->RepaintAll();
}

void TMainCommands::ImageNumber1Click(QAction* item) {
    if (!G1() || !item) return;
    Check(item, !item->isChecked());
    FStackOrder = TagOf(item);
    TDatasetSortOrder order;
    TDicomMultiViewer* grid = Grid();
    if (StackOrderOfTag(FStackOrder, order) && grid && grid->DicomDatasets()) grid->DicomDatasets()->SortBy(order);
    Layout()->RepaintAll();
}

void TMainCommands::GotoImage1Click() {
    if (!G1()) return;
    TDicomMultiViewer* grid = Grid();
    TDicomDatasets* list = grid ? grid->DicomDatasets() : nullptr;
    TGotoImageForm dialog(&host_.Frame());
    dialog.SpinEdit1->setRange(0, list ? list->GetCount() : 0);
    if (Ui().ShowModal(dialog) != mrOk || !list) return;
    const int current = grid->GetCurrentImage();
    if (current < 0 || current >= list->GetCount()) return;
    const int base = list->SeriesHeadIndexOf(list->GetItem(current));
    grid->SetCurrentImage(base + dialog.SpinEdit1->value() - 1);
}

void TMainCommands::PreviousImage1Click() {
    if (!G2()) return;
    if (TDicomMultiViewer* grid = Grid()) grid->SetCurrentImage(grid->GetCurrentImage() - 1);
}

void TMainCommands::NextImage1Click() {
    if (!G2()) return;
    if (TDicomMultiViewer* grid = Grid()) grid->SetCurrentImage(grid->GetCurrentImage() + 1);
}

void TMainCommands::PreviousSeries1Click() {
    if (!G2()) return;
    if (TDicomMultiViewer* grid = Grid()) grid->PriorSeries();
}

void TMainCommands::NextSeries1Click() {
    if (!G2()) return;
    if (TDicomMultiViewer* grid = Grid()) grid->NextSeries();
}

void TMainCommands::MouseWheelScale1Click(QAction* item) {
    if (!G1() || !item) return;
    Check(item, true);
    Layout()->SetWheelZoom(TagOf(item) == 0);
}

// --- Cine ------------------------------------------------------------------------------

void TMainCommands::Start1Click() {
    if (!G2()) return;
    Start1->setChecked(!Start1->isChecked());
    const bool on = Start1->isChecked();
    GuardedSilent([&] {
        if (TCustomDicomImage* pane = Pane()) pane->SetCineEnabled(on);
    });
    ToolButton(14)->setChecked(on);
}

void TMainCommands::N30fps1Click(QAction* item) {
    if (!G1() || !item) return;
    if (TCustomDicomImage* pane = Pane()) pane->SetCineSpeed(TagOf(item));
    Check(item, true);
}

void TMainCommands::Direction1Click() {
    if (!G1()) return;
    Direction1->setChecked(!Direction1->isChecked());
    if (TCustomDicomImage* pane = Pane()) pane->SetCineReverse(Direction1->isChecked());
}

// --- Labels, reference lines, synchronisation ------------------------------------------

void TMainCommands::ShowInformationLabels1Click() {
    if (!G2()) return;
    const bool value = !ShowInformationLabels1->isChecked();
    SetShowLabelsChecked(value);
    if (AutoSeriesSync()) {
        TDicomMultiLayoutViewer* layout = Layout();
        layout->SetDisplayLabel(value);
        // grids switched alone before follow too
        for (int i = 0; i < layout->GetViewerCount(); ++i)
            if (TDicomMultiViewer* grid = layout->GetViewer(i)) grid->SetDisplayLabel(value);
    } else if (TDicomMultiViewer* grid = Grid()) {
        grid->SetDisplayLabel(value);
    }
    Layout()->RefreshAll();
}

void TMainCommands::SetReferenceButtons(int number) {
    for (int n : {32, 33, 49, 69}) ToolButton(n)->setChecked(n == number);
    QAction* item = number == 32   ? ShowAllReferenceLines1
                    : number == 33 ? ShowFirstLastReferenceLines1
                    : number == 49 ? ShowCurrentReferenceLine1
                                   : HideReferenceLine1;
    for (QAction* a : {ShowAllReferenceLines1, ShowFirstLastReferenceLines1, ShowCurrentReferenceLine1,
                       HideReferenceLine1})
        Check(a, a == item);
}

void TMainCommands::ToolButton32Click() {
    if (!G1()) return;
    SetReferenceButtons(32);
    GuardedSilent([&] {
        if (TDicomDatasets* list = ActiveViewer().DicomDatasets()) list->ShowAllReferenceLines(true);
        Layout()->RepaintAll();
    });
}

void TMainCommands::ToolButton33Click() {
    if (!G1()) return;
    SetReferenceButtons(33);
    GuardedSilent([&] {
        if (TDicomDatasets* list = ActiveViewer().DicomDatasets()) list->ShowBoundaryReferenceLines(true);
        Layout()->RepaintAll();
    });
}

void TMainCommands::ToolButton49Click() {
    if (!G1()) return;
    SetReferenceButtons(49);
    GuardedSilent([&] {
        if (TDicomDatasets* list = ActiveViewer().DicomDatasets()) list->RebuildLocalizers();
        Layout()->RepaintAll();
    });
}

void TMainCommands::ToolButton69Click() {
    if (!G1()) return;
    SetReferenceButtons(69);
    GuardedSilent([&] {
        if (TDicomDatasets* list = ActiveViewer().DicomDatasets()) list->SetAutoShowReffrenceLine(false);
        Layout()->RepaintAll();
    });
}

void TMainCommands::AutoSeriesSynchronizationClick(QAction* item) {
    if (!G1() || !item) return;
    const bool automatic = TagOf(item) == 0;
    Layout()->SetUpdateAllImageProperty(automatic);
    Check(AutoSeriesSynchronization1, automatic);
    Check(ManualSeriesSynchronization1, !automatic);
    Check(ToolButton(34), automatic);
    Check(ToolButton(35), !automatic);
}

void TMainCommands::ToolButton34Click(QAction* button) {
    if (!G2() || !button) return;
    AutoSeriesSynchronizationClick(button);
}

void TMainCommands::ApplySeriesSyncMode() {
    TDicomMultiLayoutViewer* layout = Layout();
    if (!layout || !AutoSeriesSynchronization1) return;
    const bool automatic = AutoSeriesSync();
    layout->SetUpdateAllImageProperty(automatic);
    Check(ToolButton(34), automatic);
    Check(ToolButton(35), !automatic);
}

// --- Selection and key images ----------------------------------------------------------

namespace {

template <typename F>
void ForEachListOf(TDicomDatasets* list, F&& f) {
    if (!list) return;
    for (int i = 0; i < list->ListCount(); ++i)
        if (TDicomDataset* dataset = list->ListItem(i); dataset && dataset->Attributes) f(*dataset->Attributes);
}

} // namespace

void TMainCommands::ToolButton18Click() {
    if (!G3()) return;
    if (TDicomMultiViewer* grid = Grid())
        ForEachListOf(grid->DicomDatasets(), [](TDicomAttributes& a) { a.SetImageIsSelected0(!a.GetImageIsSelected0()); });
    Layout()->RepaintAll();
}

void TMainCommands::ToolButton17Click() {
    if (!G3()) return;
    TCustomDicomImage* pane = Pane();
    TDicomAttributes* shown = pane ? pane->GetAttributes() : nullptr;
    if (!shown) return;
    const std::string series = shown->GetString(0x0020, 0x000E);
    ForEachListOf(Grid()->DicomDatasets(), [&](TDicomAttributes& a) {
        if (a.GetString(0x0020, 0x000E) == series) a.SetImageIsSelected0(!a.GetImageIsSelected0());
    });
    Layout()->RepaintAll();
}

void TMainCommands::ToolButton43Click() {
    TClientViewerForm* window = Window();
    TDicomMultiLayoutViewer* layout = Layout();
    if (!window || !layout) return;
    TBusyScope busy(*window);
    const bool on = !layout->KeyImageMode();
    // the states are kept before the key-image mode changes the grids' lists
    if (on) layout->SaveViewerStates();
    layout->SetKeyImageMode(on);
    ToolButton(43)->setChecked(on);
    if (on) {
        window->DistributeSeries();
        return;
    }
    TDicomMultiViewer* grid = layout->GetActiveViewer();
    if (!grid || !grid->DicomDatasets() || grid->DicomDatasets()->GetCount() == 0)
        for (TDicomDatasets* study : AllStudies()) study->SetSelectedOnly(false);
    layout->RestoreViewerStates();
}

void TMainCommands::Select1Click() {
    if (!G1()) return;
    ForEachListOf(Grid() ? Grid()->DicomDatasets() : nullptr, [](TDicomAttributes& a) { a.SetImageIsSelected0(true); });
    Layout()->RepaintAll();
}

void TMainCommands::UnselectAll1Click() {
    if (!G1()) return;
    ForEachListOf(Grid() ? Grid()->DicomDatasets() : nullptr, [](TDicomAttributes& a) { a.SetImageIsSelected0(false); });
    Layout()->RepaintAll();
}

void TMainCommands::SelectAllAsKeyimage1Click() {
    if (!G1()) return;
    ForEachListOf(Grid() ? Grid()->DicomDatasets() : nullptr, [](TDicomAttributes& a) { a.SetImageIsSelected1(true); });
    Layout()->RepaintAll();
}

void TMainCommands::UnselectAllKeyImage1Click() {
    if (!G1()) return;
    ForEachListOf(Grid() ? Grid()->DicomDatasets() : nullptr, [](TDicomAttributes& a) { a.SetImageIsSelected1(false); });
    Layout()->RepaintAll();
}

void TMainCommands::ToolButton41Click() {
    TCustomDicomImage* pane = Pane();
    TDicomAttributes* attributes = pane ? pane->GetAttributes() : nullptr;
    if (!attributes) return;
    attributes->SetImageIsSelected1(!attributes->HasSelectedImage());
    pane->RefreshImage();
}

void TMainCommands::SelectROI1Click() {
    if (TDicomMultiLayoutViewer* layout = Layout()) layout->SetDrawKind(dkSelectRect);
}

// --- Windows and dialogs ---------------------------------------------------------------

void TMainCommands::ShowStudyInformation1Click() {
    if (!G2()) return;
    TDicomDatasets* list = Window()->ActiveDatasets();
    if (!list) return;
    TShowStudyInfoForm dialog(&host_.Frame());
    FillFromDatasets(dialog, *list);
    Ui().ShowModal(dialog);
}

void TMainCommands::ScreenLayout1Click() {
    if (!G2()) return;
    auto* layout = dynamic_cast<TScreenLayoutForm*>(host_.ScreenLayoutForm());
    TDicomMultiViewer* grid = Grid();
    if (!layout) return;
    if (grid) {
        layout->SpinEdit3->setValue(grid->Rows());
        layout->SpinEdit4->setValue(grid->Columns());
    }
    layout->show();
    layout->raise();
}

void TMainCommands::ToolButton31Click() {
    if (!G2()) return;
    TCustomDicomImage* pane = Pane();
    if (pane) CalibrateMeasurement(*pane, *Grid());
}

void TMainCommands::itemExportarClick() {
    if (!G1()) return;
    TSaveFileDialog dialog;
    dialog.Parent = &host_.Frame();
    dialog.Title = ExportDialogTitle;
    dialog.Filter = ExportFilter;
    if (Ui().ShowModal(dialog) != mrOk) return;
    TCustomDicomImage* pane = Pane();
    TDicomDatasets* list = pane ? pane->DicomDatasets() : nullptr;
    TWorkingBusyBox busy;
    TDicomDatasets empty;
    ExportImages(list ? *list : empty, dialog.FileName, dialog.FilterIndex, busy);
}

void TMainCommands::DICOMDump1Click() {
    if (!G1()) return;
    TCustomDicomImage* pane = Pane();
    if (!pane || !pane->Image()) return;
    ShowDicomDump(*pane->GetAttributes(), &host_.Frame());
}

void TMainCommands::Imageliistform1Click() {
    if (!G2()) return;
    const bool show = !Imageliistform1->isChecked();
    Imageliistform1->setChecked(show);
    ToolButton(48)->setChecked(show);
    if (TImageListForm* list = host_.ImageList()) list->setVisible(show);
}

void TMainCommands::ToolButton1Click() {
    if (TImageListForm* list = host_.ImageList()) list->hide();
}

void TMainCommands::Copy1Click() {
    if (TCustomDicomImage* pane = Pane()) Ui().CopyPictureToClipboard(pane->Bitmap());
}

void TMainCommands::Hisgram1Click() {
    if (!G1()) return;
    Hisgram1->setChecked(!Hisgram1->isChecked());
    Window()->ShowHistogram(Hisgram1->isChecked());
}

void TMainCommands::itemFusaoClick() {
    TCustomDicomImage* pane = Pane();
    TDicomImage* image = pane ? pane->Image() : nullptr;
    if (image && image->GetFrameCount() <= 1)
        if (QWidget* fusion = host_.FusionForm()) fusion->show();
}

// --- The toolbar -----------------------------------------------------------------------

void TMainCommands::DockToolbar() {
    static const Qt::ToolBarArea areas[4] = {Qt::LeftToolBarArea, Qt::RightToolBarArea, Qt::TopToolBarArea,
                                            Qt::BottomToolBarArea};
    host_.Frame().addToolBar(areas[dockTag_], TBToolbar1);
    floating_ = false;
    TBToolbar1->show();
}

void TMainCommands::FloatToolbar(int x, int y, int width) {
    QMainWindow& frame = host_.Frame();
    if (!floating_) {
        frame.removeToolBar(TBToolbar1);
        TBToolbar1->setParent(&frame);
        floating_ = true;
    }
    TBToolbar1->setOrientation(Qt::Horizontal);
    const int top = frame.menuWidget() ? frame.menuWidget()->height() : 0;
    TBToolbar1->setGeometry(x, top + y, width, FloatingHeight(width));
}

int TMainCommands::FloatingHeight(int width) const {
    // the rows the buttons need at this width, with the toolbar's own frame around them
    const QSize frame = TBToolbar1->sizeHint() - flow_->sizeHint();
    return flow_->ExtentFor(width - frame.width()) + frame.height();
}

void TMainCommands::AutoHide1Click() {
    AutoHide1->setChecked(!AutoHide1->isChecked());
    if (AutoHide1->isChecked()) {
        FloatToolbar(TBToolbar1->x(), TBToolbar1->y(), TBToolbar1->width());
        TBToolbar1->hide();
    } else {
        DockToolbar();
    }
}

void TMainCommands::Small1Click(QAction* item) {
    if (!item) return;
    Check(item, true);
    ApplyToolbarPictures(TagOf(item) == 0 ? 24 : TagOf(item) == 2 ? 48 : 32);
}

void TMainCommands::DefaultLeft1Click(QAction* item) {
    if (!item) return;
    Check(item, true);
    dockTag_ = std::clamp(TagOf(item), 0, 3);
    if (!floating_) DockToolbar();
}

void TMainCommands::StatusBar1Click() {
    StatusBar1->setChecked(!StatusBar1->isChecked());
    if (QStatusBar* bar = host_.FrameStatusBar()) bar->setVisible(StatusBar1->isChecked());
}

bool TMainCommands::ToolbarProcessesShortcuts() {
    if (!G2()) return false;
    QMdiArea* area = host_.FrameMdiArea();
    return area && area->subWindowList().size() > 1;
}

void TMainCommands::Cascata1Click() {
    if (QMdiArea* area = host_.FrameMdiArea()) area->cascadeSubWindows();
}

void TMainCommands::tulo1Click() {
    if (QMdiArea* area = host_.FrameMdiArea()) area->tileSubWindows();
}

void TMainCommands::itemSairClick() { host_.Frame().close(); }

namespace {

void OpenURL(std::string_view address) {
    if (!Ui().OpenUrl(std::string(address))) Ui().ShowInformation("Endereço URL não encontrado.");
}

} // namespace

void TMainCommands::itemQuelbyClick() { OpenURL(AccreditationWebAddress); }
void TMainCommands::itemCorvatekClick() { OpenURL(MakerWebAddress); }
void TMainCommands::Sobre1Click() { ShowAboutBox(&host_.Frame()); }

// --- The timer -------------------------------------------------------------------------

void TMainCommands::ShowOpenCommands() {
    for (QAction* a : {itemAbrir, itemAbrirImagem, N2, N6}) a->setVisible(true);
    ToolButton(3)->setVisible(true);
}

void TMainCommands::Timer1Timer() {
    if (AutoHide1->isChecked()) {
        QMainWindow& frame = host_.Frame();
        QStatusBar* statusBar = host_.FrameStatusBar();
        const int top = frame.menuWidget() ? frame.menuWidget()->height() : 0;
        const QPoint p = frame.mapFromGlobal(CursorSource()) - QPoint(0, top);
        const bool status = statusBar && !statusBar->isHidden();
        TAutoHideState state;
        state.Mouse = {p.x(), p.y()};
        state.ClientWidth = frame.width();
        state.ClientHeight = AutoHideHeight(frame.height() - top, status, status ? statusBar->height() : 0);
        state.ToolbarVisible = !TBToolbar1->isHidden();
        // a hidden toolbar floats with the rows it needs along the whole width
        state.ToolbarHeight = state.ToolbarVisible ? TBToolbar1->height() : FloatingHeight(state.ClientWidth);
        state.Edge = FToolbarEdge;
        const TAutoHideAction action = AutoHideStep(state);
        switch (action.Kind) {
        case TAutoHideAction::Float:
            FToolbarEdge = action.Edge;
            FloatToolbar(action.Place.X, action.Place.Y, action.Width);
            TBToolbar1->show();
            TBToolbar1->raise();
            break;
        case TAutoHideAction::ShowAgain:
            TBToolbar1->show();
            TBToolbar1->raise();
            break;
        case TAutoHideAction::Hide: TBToolbar1->hide(); break;
        case TAutoHideAction::None: break;
        }
    }

    QMdiArea* area = host_.FrameMdiArea();
    const bool any = area && !area->subWindowList().isEmpty();
    for (QAction* a : {itemExportar, N5, DICOMDump1, Imageliistform1}) a->setVisible(any);
    for (QMenu* m : {Ferramentas1, Medidas1, Navegacao1, Cine1, Windows1}) m->menuAction()->setVisible(any);
    for (int n : StudyButtonNumbers) ToolButton(n)->setVisible(any);
    ShowOpenCommands();
}

} // namespace vistrel
