#pragma once
// TSplashForm: the splash shown for five seconds at start, and the About box. A
// borderless stay-on-top window "Splash..." of 565 x 325 with the background picture
// under a raised bevel, the maker's name, two link labels, the product logo and mark,
// the accreditation logo, the legal notice and the version; "&Fechar" for the About box.
// The pictures are JPEG, decoded through TJpegGraphic; one that does not decode is left out.
#include <memory>
#include <string>

#include <QDialog>

#include "app/core/Copyright.h"
#include "platform/graphics/UiServices.h"
#include "platform/runtime/ViewTimer.h"
#include "dicom/view/qt/QtUiServices.h"

class QFrame;
class QLabel;
class QPushButton;

namespace vistrel {

class TQtTimerBinding;
class TWebLabel;

// What a window does once it has closed.
enum TCloseAction : uint8_t { caNone, caHide, caFree, caMinimize };

// The JPEG bytes of the three pictures; an empty one is left out.
struct TSplashPictures {
    std::string Background;
    std::string ProductLogo;
    std::string AccreditationLogo;
};

// The pictures built into the program (resources/splash).
TSplashPictures BuiltInSplashPictures();

// Decodes JPEG bytes through TJpegGraphic into the label's pixmap; false (label left
// without a picture) when they do not decode.
bool ShowJpegPicture(QLabel& label, const std::string& jpegBytes);

class TSplashForm : public QDialog, public TUiDialog, public TQtDialog {
public:
    static constexpr int FormWidth = 565;
    static constexpr int FormHeight = 325;
    static constexpr int TimerInterval = 5000;

    // Owner: the window it is centred on (else the screen). Runs FormCreate.
    explicit TSplashForm(QWidget* owner = nullptr, const TContactRecord& contact = MakerContactRecord(),
                         const TSplashPictures& pictures = BuiltInSplashPictures());
    ~TSplashForm() override;

    std::string DialogName() const override { return "TSplashForm"; }
    int ExecDialog() override;

    // Closes the window as a modal one: FormClose decides what follows (the splash frees
    // itself once the current event has run); ModalResult becomes Cancel.
    void Close();

    void FormCreate(TObject* sender);
    void Timer1Timer(TObject* sender);
    void FormActivate(TObject* sender);
    void FormClose(TObject* sender, TCloseAction& action);

    QLabel* SplashImg;
    QFrame* Bevel1;
    QLabel* VersionLabel;
    QLabel* AuthorInfo;
    TWebLabel* webURL;
    TWebLabel* webMail;
    QLabel* Image1;     // product logo
    QLabel* imgQuelby;  // accreditation logo
    QLabel* Label1;     // product mark
    QLabel* Label2;     // legal notice
    QPushButton* btnFechar;
    TViewTimer Timer1;
    std::unique_ptr<TCopyright> Copyright;

protected:
    // Every way of closing (button, Escape, the timer) passes here.
    void done(int result) override;
    void reject() override;
    bool event(QEvent* e) override;

private:
    void Place();

    QWidget* owner_;
    std::unique_ptr<TQtTimerBinding> timerBinding_;
    bool inExec_ = false;
    bool freePending_ = false;
};

// The global splash reference: the start-up splash while it exists, else nullptr.
TSplashForm* SplashForm();

// The start-up splash: made without a main window, shown modally through Ui() until its
// timer closes it; returns once it has freed itself.
void RunStartupSplash();

// The About box: a splash owned by owner with its timer off and "&Fechar" shown, modal
// through Ui(); it frees itself once closed. Returns its modal result.
int ShowAboutBox(QWidget* owner);

} // namespace vistrel
