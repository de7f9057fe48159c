#pragma once
// The program block: the start-up work of the units in their order, the application
// object, the splash shown modally until its timer closes it, the five windows that live
// for the whole run (main window, image list, screen layout, progress window, fusion
// window) and the message loop until the main window closes.
#include <functional>
#include <memory>
#include <string>

#include <QApplication>

class QTranslator;

namespace vistrel {

class TForm1;
class TImageListForm;
class TMergeForm;
class TProcessBarForm;
class TScreenLayoutForm;
class TUiServices;
class TViewTimerHook;

// The units' start-up work, in their order: the UID table, the message table and the data
// dictionary; floating-point exceptions masked; the picture formats; the implementation
// identifiers; the image and waveform makers and the pixel encoder; the cursors. Needs no
// application object; calling it again changes nothing.
void StartUnits();

// The decoder's notices on the main thread go to the program's queue of boxes
// (DecodeMessages), shown through the user interface's plain message box; off it to
// stderr. Remove drops the waiting boxes and the hooks.
void InstallDecodeMessageBoxes();
void RemoveDecodeMessageBoxes();

// The application object: an exception that reaches the message loop shows the default
// error box and the loop goes on.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

class TVistrelProgram {
public:
    // The services every window uses from Start on; not owned.
    explicit TVistrelProgram(TUiServices& ui);
    ~TVistrelProgram();
    TVistrelProgram(const TVistrelProgram&) = delete;
    TVistrelProgram& operator=(const TVistrelProgram&) = delete;

    // On an application object that exists: the title "Vistrel", the user-interface
    // services and the library's hooks into them, the font, Qt's Portuguese texts; the
    // splash until its timer has closed and freed it; then the five windows in their order.
    void Start();
    // Shows the main window and runs the message loop until it closes; the exit code.
    int Run();

    // Raised after each of the five windows is made, with its class name.
    std::function<void(const std::string& className)> OnFormCreated;

    // Owned by the program for the whole run; freed in the reverse order.
    std::unique_ptr<TForm1> Form1;
    std::unique_ptr<TImageListForm> ImageListForm;
    std::unique_ptr<TScreenLayoutForm> ScreenLayoutForm;
    std::unique_ptr<TProcessBarForm> ProcessBarForm;
    std::unique_ptr<TMergeForm> MergeForm;

private:
    void InstallHooks();
    void CreateForms();
    void Created(const char* className);

    TUiServices& ui_;
    TUiServices* previousUi_ = nullptr;
    // Qt's Portuguese texts, installed while it lives.
    std::unique_ptr<QTranslator> qtTexts_;
    // Binds the library's own timers (the remote tables' refresh timers) to the message loop.
    std::unique_ptr<TViewTimerHook> timerHook_;
    bool started_ = false;
};

// The whole program: the units' start, the application object over argc and argv, the
// Qt user-interface services, Start and Run.
int RunVistrel(int argc, char** argv);

} // namespace vistrel
