#pragma once
// TMainCommands: the main window's menu bar, toolbar and 100 ms timer, and the
// handlers behind them. Owned by the main window (TForm1), which calls Build() once while
// it is created; the commands reach it through TMainCommandsHost.
// The check marks of the radio groups are the commands' state; they belong to the main
// window and do not change when another study window is selected.
//
// Clicks do not toggle check marks by themselves: every handler sets the marks it
// changes, so a handler whose guard fails leaves every mark as it was, and a handler
// called directly behaves as a click.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QList>
#include <QPoint>

#include "app/core/AppServices.h"
#include "platform/graphics/UiServices.h"
#include "dicom/view/qt/QtUiServices.h"

class QAction;
class QActionGroup;
class QImage;
class QMainWindow;
class QMdiArea;
class QMenu;
class QStatusBar;
class QTimer;
class QToolBar;
class QWidget;

namespace vistrel {

class TCustomDicomImage;
class TDicomDatasets;
class TDicomMultiLayoutViewer;
class TDicomMultiViewer;
class TDicomImage;
class TLutStore;
class TToolbarFlow;

// What the commands use of the main window beyond the application's services (the study
// windows, the image list): the frame they build into, its status bar and MDI area, the
// open commands, the toolbar pictures, the colour tables and two of the program's windows.
class TMainCommandsHost : public TAppServices {
public:
    // The menu bar and the toolbar go into it; it parents the commands' dialogs.
    virtual QMainWindow& Frame() = 0;
    // Its status bar and MDI area; nullptr when there is none.
    virtual QStatusBar* FrameStatusBar() = 0;
    virtual QMdiArea* FrameMdiArea() = 0;
    // "Abrir uma pasta de imagens DICOM..." and the "Abrir" button.
    virtual void OpenFolder() = 0;
    // "Abrir uma imagem DICOM...".
    virtual void OpenFile() = 0;
    // The toolbar pictures of a size: 24, 48, else 32 (the ones the commands fill).
    virtual QList<QImage>& ToolbarImages(int size) = 0;
    // The colour-table store behind "Paleta de cores (LUT)...".
    virtual const TLutStore& ColourTables() = 0;
    // The fusion and screen-layout windows; nullptr when there is none.
    virtual QWidget* FusionForm() = 0;
    virtual QWidget* ScreenLayoutForm() = 0;
};

// "Cascata": the area's shown windows, normal, stepped from its top-left corner in their
// stacking order, each the area less the steps of the windows behind it (at least half).
void CascadeUsably(QMdiArea& area);

// A save dialog: SaveDialog1 of "Exportar....", SaveDialog2 of the DICOMDIR, SaveDialog3
// of the HTML index.
class TSaveFileDialog : public TUiDialog, public TQtDialog {
public:
    std::string DialogName() const override { return Name; }
    int ExecDialog() override;

    std::string Name = "SaveDialog1";
    // Empty: the platform's own title.
    std::string Title;
    // "Text|pattern" pairs.
    std::string Filter;
    // 1-based, as chosen.
    int FilterIndex = 1;
    // Native bytes of the file offered, then of the chosen file.
    std::string FileName;
    QWidget* Parent = nullptr;
};

// Its members live in MainCommands.cpp (building, shared terms), MainCommandsMenus.cpp and
// one MainCommands<Group>.cpp per command group.
class TMainCommands {
public:
    // The numbers of the toolbar's buttons, in their order.
    static const int ToolButtonNumbers[38];
    // The buttons visible only while a study window exists (all but "Abrir").
    static const int StudyButtonNumbers[37];

    explicit TMainCommands(TMainCommandsHost& host);
    ~TMainCommands();
    TMainCommands(const TMainCommands&) = delete;
    TMainCommands& operator=(const TMainCommands&) = delete;

    // Makes the menu bar, the toolbar (its pictures into the form's ImageList1) and the
    // timer (started).
    void Build();

    // --- What the main window's start and loading use ---
    // "Paleta de cores (LUT)...": emptied, then one item per colour table whose click is
    // LutItemClick (nullptr before Build()).
    QMenu* LutMenu() const { return PaletaLUT1; }
    void ClearLutMenu();
    void AddLutItem(const std::string& caption);
    // The reference-line mode of the four radio items and buttons.
    TReferenceLineMode ReferenceLineMode() const;
    // "Sincronização automatica das séries" checked.
    bool AutoSeriesSync() const;
    // "Exibir rótulos" and its button.
    bool ShowLabelsChecked() const;
    void SetShowLabelsChecked(bool checked);
    // The "Cine" button and "Iniciar".
    void SetCineButtonDown(bool down);
    // "Lista de imagens" and its button lose their check.
    void UncheckImageList();
    // "Lista de imagens" and its toolbar button take the check.
    void SetImageListChecked(bool checked);
    // Checks the stack-order item of the tag (0 "Número da imagem" .. 4).
    void CheckStackOrder(int tag);
    // The stack order last chosen (FStackOrder).
    int StackOrder() const { return FStackOrder; }
    QToolBar* Toolbar() const { return TBToolbar1; }
    // The panel inside the toolbar that holds its buttons, wrapping them onto rows.
    TToolbarFlow* ToolbarFlow() const { return flow_; }
    // Where the auto-hidden toolbar was last shown: 0 never, 1 top, 4 bottom.
    int ToolbarEdge() const { return FToolbarEdge; }
    // The toolbar button of a number (3, 5, 7 ...); nullptr for another number.
    QAction* ToolButton(int number) const;
    // The pointer in global coordinates (QCursor::pos by default; tests set their own).
    std::function<QPoint()> CursorSource;

    // --- Shared terms ---
    // The layout of the active study window; raises "Nenhuma imagem aberta." without one.
    TDicomMultiLayoutViewer& ActiveLayoutViewer();
    // Its active grid; raises "Nenhuma imagem aberta" without a window.
    TDicomMultiViewer& ActiveViewer();
    // The study tables of every tab of the image list.
    std::vector<TDicomDatasets*> AllStudies() const;

    // --- Handlers (bound) ---
    void Pan1Click(QAction* sender);
    void MeasurementToolArrow1Click(QAction* sender);
    void ClearMeasureTools1Click();
    void ResetImageSettings1Click();
    void FlipHorizontal1Click();
    void FlipVertical1Click();
    void Invert1Click();
    void ToolButton38Click();
    void ToolButton39Click();
    void N1001Click(QAction* sender);
    void LutItemClick(QAction* item);
    void ImageNumber1Click(QAction* item);
    void GotoImage1Click();
    void PreviousImage1Click();
    void NextImage1Click();
    void PreviousSeries1Click();
    void NextSeries1Click();
    void MouseWheelScale1Click(QAction* item);
    void Start1Click();
    void N30fps1Click(QAction* item);
    void Direction1Click();
    void ShowInformationLabels1Click();
    void ToolButton32Click();
    void ToolButton33Click();
    void ToolButton49Click();
    void ToolButton69Click();
    void AutoSeriesSynchronizationClick(QAction* item);
    void ToolButton34Click(QAction* button);
    // The active window's layout takes the synchronisation mode of the menus.
    void ApplySeriesSyncMode();
    void ToolButton18Click();
    void ToolButton17Click();
    void ToolButton43Click();
    void ShowStudyInformation1Click();
    void ScreenLayout1Click();
    void ToolButton31Click();
    void itemExportarClick();
    void DICOMDump1Click();
    void Imageliistform1Click();
    void AutoHide1Click();
    void Small1Click(QAction* item);
    void DefaultLeft1Click(QAction* item);
    void StatusBar1Click();
    // TBToolbar1ShortCut: whether the toolbar processes shortcuts now.
    bool ToolbarProcessesShortcuts();
    void Cascata1Click();
    void tulo1Click();
    void itemSairClick();
    void itemQuelbyClick();
    void itemCorvatekClick();
    void Sobre1Click();
    void Linear1Click() {}
    // One step of the 100 ms timer.
    void Timer1Timer();

    // --- Handlers bound to nothing ---
    void Copy1Click();
    void Hisgram1Click();
    void SaveasDICOMDIR1Click();
    void SaveasHTML1Click();
    void itemFusaoClick();
    void About1Click() { Sobre1Click(); }
    void Cascade1Click() { Cascata1Click(); }
    void Tile1Click() { tulo1Click(); }
    void DSA1Click() {}
    void Select1Click();
    void UnselectAll1Click();
    void SelectAllAsKeyimage1Click();
    void UnselectAllKeyImage1Click();
    void ToolButton41Click();
    // No layout list exists in the program: these do nothing.
    void ToolButton44Click() {}
    void ToolButton45Click() {}
    void SelectROI1Click();
    void ToolButton1Click();

    // --- Menus and items (owned by the menu bar) ---
    QMenu* Arquivos1 = nullptr;
    QAction* itemAbrir = nullptr;         // "Abrir uma pasta de imagens DICOM..."
    QAction* itemAbrirImagem = nullptr;   // "Abrir uma imagem DICOM..."
    QAction* itemExportar = nullptr;      // "Exportar...."
    QAction* N2 = nullptr;                // separator after "Exportar...."
    QAction* DICOMDump1 = nullptr;
    QMenu* BarraFerramentas1 = nullptr;
    QAction* AutoHide1 = nullptr;
    QAction* Small1 = nullptr;
    QAction* Medium1 = nullptr;
    QAction* Large1 = nullptr;
    QAction* DefaultLeft1 = nullptr;
    QAction* DefaultRight1 = nullptr;
    QAction* DefaultTop1 = nullptr;
    QAction* DefaultBottom1 = nullptr;
    QAction* StatusBar1 = nullptr;
    QAction* N5 = nullptr;                // separator before "Lista de imagens"
    QAction* Imageliistform1 = nullptr;
    QAction* N6 = nullptr;                // separator before "&Sair"
    QAction* itemSair = nullptr;

    QMenu* Ferramentas1 = nullptr;
    QAction* None1 = nullptr;             // -1
    QAction* Stack1 = nullptr;            // 0 "Pilha"
    QMenu* StackOrder1 = nullptr;         // "Ordenação da pilha"
    QAction* ImageNumber1 = nullptr;      // 0 .. 4
    QAction* SliceLocation1 = nullptr;
    QAction* SliceLocationInverse1 = nullptr;
    QAction* AcquisitionTime1 = nullptr;
    QAction* ImageTime1 = nullptr;
    QAction* GotoImage1 = nullptr;
    QMenu* WindowLevelOptions1 = nullptr; // hidden
    QAction* ResetImageSettings1 = nullptr;
    QAction* Invert1 = nullptr;
    QAction* Magnifier1 = nullptr;        // 10 "Lupa"
    QAction* Scroll1 = nullptr;           // 4 "Pan"
    QAction* SelectZoom1 = nullptr;       // 6
    QAction* Zoom1 = nullptr;             // 5
    QMenu* ZoomOptions1 = nullptr;        // "Opções de zoom"
    QAction* Cursor3D1 = nullptr;         // 8
    QAction* Probe1 = nullptr;            // 9 "Densidade (HU)"
    QAction* LineProfile1 = nullptr;      // 7
    QMenu* PaletaLUT1 = nullptr;          // "Paleta de cores (LUT)..."
    QAction* ScreenLayout1 = nullptr;
    QAction* ShowStudyInformation1 = nullptr;
    QAction* ShowInformationLabels1 = nullptr;
    QAction* ShowAllReferenceLines1 = nullptr;
    QAction* ShowCurrentReferenceLine1 = nullptr;
    QAction* ShowFirstLastReferenceLines1 = nullptr;
    QAction* HideReferenceLine1 = nullptr;
    QAction* AutoSeriesSynchronization1 = nullptr;
    QAction* ManualSeriesSynchronization1 = nullptr;
    QAction* FlipHorizontal1 = nullptr;
    QAction* FlipVertical1 = nullptr;

    QMenu* Medidas1 = nullptr;
    QAction* Ruler1 = nullptr;            // 0 "Linha"
    QAction* Polyline1 = nullptr;         // 4
    QAction* Polygon1 = nullptr;          // 5
    QAction* Angle1 = nullptr;            // 6
    QAction* ROICircle1 = nullptr;        // 8
    QAction* Calibrate1 = nullptr;        // "Calibrar a medida"
    QAction* ClearMeasureTools1 = nullptr;

    QMenu* Navegacao1 = nullptr;
    QAction* PreviousSeries1 = nullptr;
    QAction* NextSeries1 = nullptr;
    QAction* PreviousImage1 = nullptr;
    QAction* NextImage1 = nullptr;
    QAction* MouseWheelZoom1 = nullptr;   // 0
    QAction* MouseWheelStack1 = nullptr;  // 1

    QMenu* Cine1 = nullptr;
    QAction* Start1 = nullptr;            // "Iniciar"
    QMenu* Speed1 = nullptr;              // "Velocidade"
    std::vector<QAction*> Speeds;         // "30fps" .. "1fps", tags 0 .. 7
    QAction* Direction1 = nullptr;

    QMenu* Windows1 = nullptr;
    QAction* Cascata1 = nullptr;
    QAction* tulo1 = nullptr;             // "Título"

    QMenu* Ajuda1 = nullptr;
    QAction* Conteudo1 = nullptr;
    QAction* itemQuelby = nullptr;
    QAction* itemCorvatek = nullptr;
    QAction* Sobre1 = nullptr;

    // Bound to no item: the check of Hisgram1Click.
    QAction* Hisgram1 = nullptr;

    QToolBar* TBToolbar1 = nullptr;
    QTimer* Timer1 = nullptr;

private:
    class TChecks;

    // The tag of an item or button (its data); 0 for none.
    static int TagOf(const QAction* action);

    // The guards: a window; and series in it; and the pane's cine stopped.
    bool G1();
    bool G2();
    bool G3();
    TClientViewerForm* Window();
    TDicomMultiLayoutViewer* Layout();
    TDicomMultiViewer* Grid();
    // The grid's active pane; nullptr without one.
    TCustomDicomImage* Pane();
    bool SyncOn();

    QAction* AddItem(QMenu& menu, const char* caption, int tag, std::function<void(QAction*)> handler,
                     bool checkable = false);
    QAction* AddButton(int number, const char* caption, const char* hint, int tag,
                       std::function<void(QAction*)> handler, bool checkable = false);
    void BuildMenus();
    void BuildToolbar();
    // The button pictures of the toolbar size (24, 32 or 48).
    void ApplyToolbarPictures(int size);
    // Sets a check through the group bookkeeping of TChecks.
    void Check(QAction* action, bool checked);
    void SetReferenceButtons(int number);
    // Applies fn to the sync rule's images, then RepaintAll.
    void ForSyncTargets(const std::function<void(TDicomImage&)>& fn);
    void Rotate(int quarterTurns);
    void DockToolbar();
    void FloatToolbar(int x, int y, int width);
    // The height of the toolbar floating at a width, its buttons wrapped onto rows.
    int FloatingHeight(int width) const;
    void ShowOpenCommands();

    TMainCommandsHost& host_;
    std::unique_ptr<TChecks> checks_;
    std::map<int, QAction*> buttons_;
    std::vector<QAction*> buttonOrder_;
    TToolbarFlow* flow_ = nullptr;
    int FToolbarEdge = 0;
    int FStackOrder = 0;
    int toolbarSize_ = 32;
    int dockTag_ = 2;
    bool floating_ = false;
};

} // namespace vistrel
