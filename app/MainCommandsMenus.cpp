// TMainCommands: the menu bar and the toolbar's buttons, with their captions, tags,
// handlers and radio groups.
#include "app/MainCommands.h"

#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include "app/ToolbarFlow.h"
#include "app/ToolbarPictures.h"
#include "app/core/CommandTables.h"
#include "dicom/view/qt/QtText.h"

namespace vistrel {

// Fills the frame's menu bar and keeps the items that other methods need in members. A handler
// shared by several items learns which one was picked from the number given to AddItem, read back
// with TagOf, so captions can change freely but numbers can't. The menus show their entries in the
// order of these calls. The marks set here are starting states and must agree with those
// BuildToolbar gives to the matching buttons.
void TMainCommands::BuildMenus() {
    QMenuBar* bar = host_.Frame().menuBar();
    // Wraps a handler without parameters in the callback that AddItem takes and drops the action.
    // The callback holds this object by pointer, so the object must still exist when an item is
    // triggered.
    auto on = [this](void (TMainCommands::*f)()) { return [this, f](QAction*) { (this->*f)(); }; };
    // Passes the triggered action on, so that one handler can serve a whole family of items and
    // tell them apart by tag.
    auto onItem = [this](void (TMainCommands::*f)(QAction*)) { return [this, f](QAction* a) { (this->*f)(a); }; };
    // Ties items into a radio group. Under the default Exclusive policy a click can't clear the
    // checked item, while ExclusiveOptional lets a second click leave the group with nothing
    // checked.
    auto group = [this](std::initializer_list<QAction*> actions,
                        QActionGroup::ExclusionPolicy policy = QActionGroup::ExclusionPolicy::Exclusive) {
        // The frame is the parent and deletes the group, which is why the calls below can ignore
        // the returned pointer.
        auto* g = new QActionGroup(&host_.Frame());
        g->setExclusionPolicy(policy);
        for (QAction* a : actions) {
            // QActionGroup excludes only among checkable actions, so items created without the
            // check flag get it here.
            a->setCheckable(true);
            g->addAction(a);
        }
        return g;
    };

    Arquivos1 = bar->addMenu(UiTextToQString("Arquivos"));
    // Both open items go straight to the host and have no handler in TMainCommands.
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
    // The three sizes share Small1Click and differ by the tags 0, 1 and 2.
    Small1 = AddItem(*BarraFerramentas1, "Pequeno", 0, onItem(&TMainCommands::Small1Click));
    Medium1 = AddItem(*BarraFerramentas1, "Médio", 1, onItem(&TMainCommands::Small1Click));
    Large1 = AddItem(*BarraFerramentas1, "Grande", 2, onItem(&TMainCommands::Small1Click));
    group({Small1, Medium1, Large1});
    Check(Medium1, true);
    BarraFerramentas1->addSeparator();
    // One handler again, with the tag naming the side: 0 left, 1 right, 2 top, 3 bottom.
    DefaultLeft1 = AddItem(*BarraFerramentas1, "Padrão a esquerda", 0, onItem(&TMainCommands::DefaultLeft1Click));
    DefaultRight1 = AddItem(*BarraFerramentas1, "Padrão a direita", 1, onItem(&TMainCommands::DefaultLeft1Click));
    DefaultTop1 = AddItem(*BarraFerramentas1, "Padrão em cima", 2, onItem(&TMainCommands::DefaultLeft1Click));
    DefaultBottom1 = AddItem(*BarraFerramentas1, "Padrão em baixo", 3, onItem(&TMainCommands::DefaultLeft1Click));
    group({DefaultLeft1, DefaultRight1, DefaultTop1, DefaultBottom1});
    // Top has to be the starting mark because BuildToolbar docks the bar in Qt::TopToolBarArea.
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
    // Pan1Click serves the mouse tools of this menu and of the toolbar. A tool carries the same
    // tag in both places, for example 4 for "Pan" and 6 for "Selecionar Zoom", so a changed tag
    // must be changed in BuildToolbar too. "Zoom" (5), "Linha de densidade (HU)" (7) and
    // "Densidade (HU)" (9) have no button there.
    auto pan = onItem(&TMainCommands::Pan1Click);
    // No tool is -1, since 0 is already the tag of "Pilha".
    None1 = AddItem(*Ferramentas1, "Nenhuma ( Botão esquerdo do mouse )", -1, pan);
    Stack1 = AddItem(*Ferramentas1, "Pilha", 0, pan);
    StackOrder1 = Ferramentas1->addMenu(UiTextToQString("Ordenação da pilha"));
    // ImageNumber1Click turns these tags into a sort order through StackOrderOfTag, so the numbers
    // must stay in step with that function.
    auto order = onItem(&TMainCommands::ImageNumber1Click);
    ImageNumber1 = AddItem(*StackOrder1, "Número da imagem", 0, order);
    SliceLocation1 = AddItem(*StackOrder1, "Localização do corte", 1, order);
    SliceLocationInverse1 = AddItem(*StackOrder1, "Localização do corte inverso", 2, order);
    AcquisitionTime1 = AddItem(*StackOrder1, "Hora da aquisição", 3, order);
    ImageTime1 = AddItem(*StackOrder1, "Hora da imagem", 4, order);
    // The optional policy allows a state with no order checked, which ImageNumber1Click can
    // produce because it inverts the mark of the picked item.
    group({ImageNumber1, SliceLocation1, SliceLocationInverse1, AcquisitionTime1, ImageTime1},
          QActionGroup::ExclusionPolicy::ExclusiveOptional);
    Check(ImageNumber1, true);
    StackOrder1->addSeparator();
    // Shares the submenu but stays out of the group: it runs a dialog and has no state to mark.
    GotoImage1 = AddItem(*StackOrder1, "Localizar imagem...", 0, on(&TMainCommands::GotoImage1Click));
    Ferramentas1->addSeparator();
    WindowLevelOptions1 = Ferramentas1->addMenu(UiTextToQString("Window/Level Options"));
    // A submenu is shown or hidden through its menuAction. The entry disappears from
    // "Ferramentas", while the submenu and the items added below still exist.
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
    // The tags 0 to 3 reach N1001Click as the choice. These items form no group and carry no mark.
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
    // Nothing in this group is checked at the start, which the optional policy permits. The
    // toolbar differs: its group also takes in the 3D cursor, the magnifier and the measurements.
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
    // SetReferenceButtons later moves this mark together with the buttons 32, 33, 49 and 69.
    group({ShowAllReferenceLines1, ShowCurrentReferenceLine1, ShowFirstLastReferenceLines1, HideReferenceLine1},
          QActionGroup::ExclusionPolicy::ExclusiveOptional);
    // Matches button 69, which BuildToolbar creates pressed.
    Check(HideReferenceLine1, true);
    Ferramentas1->addSeparator();
    // Tag 0 means automatic and any other tag manual, as AutoSeriesSynchronizationClick tests for
    // 0. Buttons 34 and 35 carry the same pair.
    auto sync = onItem(&TMainCommands::AutoSeriesSynchronizationClick);
    AutoSeriesSynchronization1 = AddItem(*Ferramentas1, "Sincronização automatica das séries", 0, sync);
    ManualSeriesSynchronization1 = AddItem(*Ferramentas1, "Sincronização manual das séries", 1, sync);
    group({AutoSeriesSynchronization1, ManualSeriesSynchronization1});
    // Manual is the starting mode here and on the toolbar, where button 35 starts pressed.
    Check(ManualSeriesSynchronization1, true);
    Ferramentas1->addSeparator();
    FlipHorizontal1 = AddItem(*Ferramentas1, "Virar Horizontal", 0, on(&TMainCommands::FlipHorizontal1Click), true);
    FlipVertical1 = AddItem(*Ferramentas1, "Virar Vertical", 0, on(&TMainCommands::FlipVertical1Click), true);

    Medidas1 = bar->addMenu(UiTextToQString("Medidas"));
    // The measurement tags are a numbering of their own: 0 is the line here but the stack tool for
    // Pan1Click, so an action must keep the handler its tag belongs to. The toolbar repeats 0, 4,
    // 6 and 8 and adds 10 for the annotation, while the polygon (5) is found in the menu alone.
    auto measure = onItem(&TMainCommands::MeasurementToolArrow1Click);
    Ruler1 = AddItem(*Medidas1, "Linha", 0, measure);
    Medidas1->addSeparator();
    Polyline1 = AddItem(*Medidas1, "Desenhar comprimento", 4, measure);
    Polygon1 = AddItem(*Medidas1, "Poligono", 5, measure);
    Angle1 = AddItem(*Medidas1, "Ângulo", 6, measure);
    ROICircle1 = AddItem(*Medidas1, "ROI ( Circulo )", 8, measure);
    group({Ruler1, Polyline1, Polygon1, Angle1, ROICircle1}, QActionGroup::ExclusionPolicy::ExclusiveOptional);
    Medidas1->addSeparator();
    // The handler gets no action, so this item with tag 0 and button 31 with tag 11 call it in the
    // same way.
    Calibrate1 = AddItem(*Medidas1, "Calibrar a medida", 0, on(&TMainCommands::ToolButton31Click));
    ClearMeasureTools1 = AddItem(*Medidas1, "Limpar medidas", 0, on(&TMainCommands::ClearMeasureTools1Click));

    Navegacao1 = bar->addMenu(UiTextToQString("Navegação"));
    PreviousSeries1 = AddItem(*Navegacao1, "Série anterior", 0, on(&TMainCommands::PreviousSeries1Click));
    NextSeries1 = AddItem(*Navegacao1, "Próxima série", 0, on(&TMainCommands::NextSeries1Click));
    PreviousImage1 = AddItem(*Navegacao1, "Imagem anterior", 0, on(&TMainCommands::PreviousImage1Click));
    NextImage1 = AddItem(*Navegacao1, "Próxima imagem", 0, on(&TMainCommands::NextImage1Click));
    Navegacao1->addSeparator();
    // MouseWheelScale1Click compares the tag with 0: 0 makes the wheel zoom, 1 makes it step
    // through the stack.
    auto wheel = onItem(&TMainCommands::MouseWheelScale1Click);
    MouseWheelZoom1 = AddItem(*Navegacao1, "Mouse Wheel - Zoom", 0, wheel);
    MouseWheelStack1 = AddItem(*Navegacao1, "Mouse Wheel - Stack", 1, wheel);
    group({MouseWheelZoom1, MouseWheelStack1});
    Check(MouseWheelStack1, true);

    Cine1 = bar->addMenu(UiTextToQString("Cine"));
    Start1 = AddItem(*Cine1, "Iniciar", 0, on(&TMainCommands::Start1Click), true);
    Speed1 = Cine1->addMenu(UiTextToQString("Velocidade"));
    // The position of a caption is its tag and the value handed to SetCineSpeed, so "20fps" sends
    // 2. A caption beyond CineSpeedCount would not compile, and a missing one would leave a null
    // pointer for AddItem.
    static const char* const speeds[CineSpeedCount] = {"30fps", "25fps", "20fps", "15fps",
                                                       "10fsp", "5fps",  "2fps",  "1fps"};
    auto speed = onItem(&TMainCommands::N30fps1Click);
    // The group helper takes a list written out in the source, so the items made in this loop are
    // added to a group directly. A new QActionGroup is exclusive by default.
    auto* speedGroup = new QActionGroup(&host_.Frame());
    for (int i = 0; i < CineSpeedCount; ++i) {
        QAction* a = AddItem(*Speed1, speeds[i], i, speed, true);
        speedGroup->addAction(a);
        // Appended in tag order, so Speeds[i] is the item with tag i as long as the list was empty
        // before. A second run of this method would append the speeds again.
        Speeds.push_back(a);
    }
    Check(Speeds[0], true);
    // Outside the speed group: its mark is the reverse flag that Direction1Click passes to the
    // pane.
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

    // This action is added to no menu here. It belongs to the frame and can hold a checked state.
    Hisgram1 = new QAction(&host_.Frame());
    Hisgram1->setCheckable(true);
}

// Creates the toolbar, adds the buttons in display order, ties some into groups and finally loads
// the pictures. The first argument of AddButton is the button's number, by which buttons_ and
// ToolButton find it; it is not a position, as the bar begins with 3, 7, 5. Renumbering a button
// therefore means changing the groups below and the handlers that name it.
void TMainCommands::BuildToolbar() {
    TBToolbar1 = new QToolBar(&host_.Frame());
    // QMainWindow::saveState and restoreState recognise a toolbar by its object name, so it should
    // stay stable and unique in the frame.
    TBToolbar1->setObjectName(QStringLiteral("TBToolbar1"));
    TBToolbar1->setWindowTitle(UiTextToQString("Barra de ferramentas"));
    TBToolbar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    host_.Frame().addToolBar(Qt::TopToolBarArea, TBToolbar1);
    // the buttons wrap onto further rows (columns when docked at a side) in one panel
    flow_ = new TToolbarFlow(*TBToolbar1);
    // The toolbar takes ownership of the panel, so flow_ is a borrowed pointer and must not be
    // deleted separately.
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
    // Starts pressed because ShowInformationLabels1 starts checked in the menu.
    AddButton(51, "Exibir rótulos", nullptr, 0, on(&TMainCommands::ShowInformationLabels1Click), true)
        ->setChecked(true);
    // Tag 10 belongs to the measurement handler here; the magnifier's 10 goes to Pan1Click.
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
    // The four reference line buttons 32, 33, 49 and 69 join no action group. SetReferenceButtons
    // releases the other three when one is chosen.
    AddButton(32, "Exibir todas as linhas de referência", nullptr, 0, on(&TMainCommands::ToolButton32Click), true);
    AddButton(33, "Exibir a primeira e a última linha de referência", nullptr, 0,
              on(&TMainCommands::ToolButton33Click), true);
    AddButton(49, "Exibir a linha de referência corrente", nullptr, 0, on(&TMainCommands::ToolButton49Click), true);
    AddButton(69, "Esconde a linha de referência", nullptr, 0, on(&TMainCommands::ToolButton69Click), true)
        ->setChecked(true);
    // ToolButton34Click serves both buttons and passes them on to the menu's handler, which reads
    // the tags 0 and 1.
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
    // Clicking the pressed tool again may release it, leaving no button of the group down.
    tools->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    // The numbers must belong to buttons created above with the check flag, otherwise they would
    // take no part in the exclusion. A new tool or measurement button has to be listed here to
    // release the others.
    for (int n : {7, 5, 9, 8, 10, 13, 28, 56, 29, 50, 12}) tools->addAction(buttons_[n]);
    // Left at the default exclusive policy, so a click can't release both modes: one of the two
    // stays pressed.
    auto* sync2 = new QActionGroup(&host_.Frame());
    for (int n : {34, 35}) sync2->addAction(buttons_[n]);
    Check(buttons_[35], true);

    // the chevron of the buttons that do not fit: hint "Mais botões|"
    if (auto* chevron = TBToolbar1->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
        chevron->setToolTip(UiTextToQString("Mais botões"));

    // The pictures of size 32 are stored with the host first, since ApplyToolbarPictures is given
    // the size and not the pictures.
    host_.ToolbarImages(32) = ToolbarPictures(32);
    ApplyToolbarPictures(32);
}

} // namespace vistrel
