#include "app/VistrelProgram.h"

#include <cfenv>
#include <cstdio>
#include <map>
#include <exception>

#include <QThread>
#include <QTimer>
#include <QTranslator>

#include "app/ClientViewerForm.h"
#include "app/Form1.h"
#include "app/ImageList.h"
#include "app/Merge.h"
#include "app/PlatformTranslations.h"
#include "app/ProcessBar.h"
#include "app/QzLineProfile.h"
#include "app/ScreenLayout.h"
#include "app/SplashScreen.h"
#include "app/ViewerPaneWindows.h"
#include "app/core/DecodeMessageQueue.h"
#include "dicom/protocol/DCM_StatusTable.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_PixelEncode.h"
#include "dicom/dataset/DCM_PresentationState.h"
#include "dicom/dataset/DCM_Waveform.h"
#include "dicom/dictionary/DCM_Dict.h"
#include "dicom/dictionary/DCM_UID.h"
#include "dicom/pictures/PictureFormats.h"
#include "dicom/view/UiGuard.h"
#include "dicom/view/qt/QtTimer.h"
#include "dicom/pictures/PlmDcxGr.h"
#include "dicom/pictures/PlmPcxGr.h"
#include "dicom/pictures/PlmPngGr.h"
#include "dicom/pictures/PlmPpmGr.h"
#include "dicom/pictures/PlmTgaGr.h"
#include "dicom/view/DicomMultiLayoutViewer.h"
#include "dicom/view/PaneWindows.h"
#include "dicom/view/UiGuard.h"
#include "platform/graphics/UiServices.h"
#include "dicom/view/ViewCursors.h"
#include "dicom/view/ViewText.h"
#include "dicom/view/qt/DicomInputQueryForm.h"
#include "dicom/view/qt/QtText.h"
#include "dicom/view/qt/QtUiServices.h"

namespace vistrel {

namespace {

TViewerPaneWindows& PaneWindows() {
    static TViewerPaneWindows windows;
    return windows;
}

bool OnGuiThread() { return qApp != nullptr && QThread::currentThread() == qApp->thread(); }

} // namespace

void InstallDecodeMessageBoxes() {
    TDecodeMessageQueue& queue = DecodeMessages();
    queue.ShowBox = [](const std::string& text) { Ui().ShowMessage(text); };
    queue.RunLater = [](std::function<void()> call) { QTimer::singleShot(0, qApp, std::move(call)); };
    // an error box raised inside a hand-over shows after it, as a decoding box does
    ExceptionBoxDeferral() = [](const std::string& message) {
        TDecodeMessageQueue& boxes = DecodeMessages();
        if (!OnGuiThread() || !boxes.InHandOver()) return false;
        boxes.AddBox(message, [](const std::string& text) { Ui().ShowError(text); });
        return true;
    };
    // off the main thread (a loader reading frames) no window can show: stderr there
    DecodeMessageBox() = [](const std::string& text) {
        const std::string message = AnyTextToUtf8(text);
        if (OnGuiThread())
            DecodeMessages().Add(message);
        else
            std::fprintf(stderr, "%s\n", message.c_str());
    };
}

void RemoveDecodeMessageBoxes() {
    DecodeMessageBox() = nullptr;
    ExceptionBoxDeferral() = nullptr;
    TDecodeMessageQueue& queue = DecodeMessages();
    queue.Clear();
    queue.ShowBox = nullptr;
    queue.RunLater = nullptr;
}

void StartUnits() {
    // The UID table and the data dictionary are built here, once, and only read afterwards
    // from every thread; the message table is a constant.
    (void)UIDTable();
    (void)DicomDictionary();
    // Invalid operations and divisions by zero give infinities and NaN for the whole run.
    std::fenv_t previous;
    std::feholdexcept(&previous);
    RegisterPictureFormats();
    (void)DefaultImplementationClassUID();
    (void)DefaultImplementationVersionName();
    (void)StatusTable();
    RegisterDicomImageMaker();
    RegisterDicomWaveFormMaker();
    RegisterPixelEncoder();
    LoadViewCursors();
    RegisterPngGraphic();
    RegisterPpmGraphic();
    RegisterPcxGraphic();
    RegisterDcxGraphic();
    RegisterTgaGraphic();
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowExceptionBox(std::current_exception());
        return true;
    }
}

TVistrelProgram::TVistrelProgram(TUiServices& ui) : ui_(ui) {}

namespace {

// A QTimer per library timer, from its making until it goes (or the program ends).
class TProgramTimerHook : public TViewTimerHook {
public:
    void TimerMade(TViewTimer& timer) override { bindings_[&timer] = std::make_unique<TQtTimerBinding>(timer); }
    void TimerFreed(TViewTimer& timer) override { bindings_.erase(&timer); }

private:
    std::map<TViewTimer*, std::unique_ptr<TQtTimerBinding>> bindings_;
};

} // namespace

TVistrelProgram::~TVistrelProgram() {
    // The windows go in the reverse order of their making, the hooks into them after.
    MergeForm.reset();
    ProcessBarForm.reset();
    ScreenLayoutForm.reset();
    ImageListForm.reset();
    Form1.reset();
    if (!started_) return;
    ResetLayoutToolsHook() = nullptr;
    SetViewTimerHook(nullptr);
    timerHook_.reset();
    SetPaneWindowFactory(nullptr);
    PresentationStateHooks().Ask = nullptr;
    RemoveDecodeMessageBoxes();
    SetUiServices(previousUi_);
}

void TVistrelProgram::InstallHooks() {
    previousUi_ = SetUiServices(&ui_);
    ui_.ApplicationTitle = "Vistrel";
    InstallApplicationFont();
    qtTexts_ = InstallQtTranslations();
    InstallDicomInputQueryForm();
    InstallDecodeMessageBoxes();
    PresentationStateHooks().Ask = [](const std::string& text) {
        TUiServices& ui = Ui();
        return ui.MessageBox(AnyTextToUtf8(text), ui.ApplicationTitle, mbbYesNo, mbiWarning, mrYes) == mrYes;
    };
    SetPaneWindowFactory(&PaneWindows());
    timerHook_ = std::make_unique<TProgramTimerHook>();
    SetViewTimerHook(timerHook_.get());
    // A closed profile or plot window puts the active study window's tools back.
    ResetLayoutToolsHook() = [this] {
        TClientViewerForm* window = Form1 ? Form1->ActiveStudyWindow() : nullptr;
        if (!window || !window->DicomMultiViewer1) return;
        window->DicomMultiViewer1->SetLeftMouseInteract(miNone);
        window->DicomMultiViewer1->SetDrawKind(dkNone);
    };
}

void TVistrelProgram::Created(const char* className) {
    if (OnFormCreated) OnFormCreated(className);
}

void TVistrelProgram::CreateForms() {
    Form1 = std::make_unique<TForm1>();
    Created("TForm1");
    ImageListForm = std::make_unique<TImageListForm>(*Form1);
    ImageListForm->setAttribute(Qt::WA_QuitOnClose, false);
    Form1->SetImageList(ImageListForm.get());
    Created("TImageListForm");
    ScreenLayoutForm = std::make_unique<TScreenLayoutForm>(*Form1);
    ScreenLayoutForm->setAttribute(Qt::WA_QuitOnClose, false);
    Form1->ScreenLayoutWindow = ScreenLayoutForm.get();
    Created("TScreenLayoutForm");
    ProcessBarForm = std::make_unique<TProcessBarForm>();
    ProcessBarForm->setAttribute(Qt::WA_QuitOnClose, false);
    Created("TProcessBarForm");
    MergeForm = std::make_unique<TMergeForm>(*Form1);
    MergeForm->setAttribute(Qt::WA_QuitOnClose, false);
    Form1->FusionWindow = MergeForm.get();
    Created("TMergeForm");
}

void TVistrelProgram::Start() {
    // The title; not the display name, which Qt would append to every window's title.
    QApplication::setApplicationName(QStringLiteral("Vistrel"));
    InstallHooks();
    started_ = true;
    RunStartupSplash();
    CreateForms();
}

int TVistrelProgram::Run() {
    // The main window ends the program when it closes: the others do not hold it.
    if (!Form1->isVisible()) Form1->show();
    // It may have closed at its first show (nothing to show, no program folder).
    if (!Form1->isVisible()) return 0;
    return QApplication::exec();
}

int RunVistrel(int argc, char** argv) {
    StartUnits();
    TApplication application(argc, argv);
    TQtUiServices qtUi;
    TVistrelProgram program(qtUi);
    program.Start();
    return program.Run();
}

} // namespace vistrel
