#pragma once
// Everything the library asks of the user interface around it: message boxes,
// modal dialogs, popup menus, drags, links, the clipboard, beeps and text input.
// The viewer controls, the network client and the picture classes all go through Ui().
// The Qt implementation lives in dicom/view/qt; tests install the scripted double of
// testing/, which records every call and answers at once.
//
// All texts are UTF-8: the UI's own texts are UTF-8 literals, and file texts (8-bit,
// Windows-1252) are converted with FileTextToUtf8 (ViewText.h) before they get here.
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/DCM32.h"
#include "platform/runtime/Events.h"

namespace vistrel {

// Windows' dialog result values.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
};

// mbbAbortRetryIgnoreHelp: the warning box of a failed remote request. Help has no
// help to show and answers mrAbort.
enum TMsgBoxButtons : uint8_t { mbbOk, mbbOkCancel, mbbYesNo, mbbYesNoCancel, mbbRetryCancel, mbbAbortRetryIgnoreHelp };
enum TMsgBoxIcon : uint8_t { mbiNone, mbiInformation, mbiWarning, mbiError, mbiQuestion };

// A modal dialog's core. The Qt implementation runs dialogs that also derive from
// TQtDialog (qt/QtUiServices.h); the scripted double answers by DialogName.
class TUiDialog : public TObject {
public:
    virtual std::string DialogName() const = 0;
    int ModalResult = mrNone;
};

// A popup menu item; captions may carry '&' mnemonics (FileTextToCaption doubles the
// '&' of file texts). OnClick gets the item as sender.
class TUiMenuItem : public TObject {
public:
    std::string Caption;  // "-" is a separator
    bool Enabled = true;
    bool Visible = true;
    bool Checked = false;
    int Tag = 0;
    // Free text of the item's owner (the series popup keeps a Series Instance UID in it).
    std::string Hint;
    TNotifyEvent OnClick;
    std::vector<std::unique_ptr<TUiMenuItem>> Items;

    TUiMenuItem& Add(std::string caption, TNotifyEvent onClick = {});
    bool IsSeparator() const { return Caption == "-"; }
};

class TUiMenu : public TObject {
public:
    std::vector<std::unique_ptr<TUiMenuItem>> Items;
    // Raised by Popup before the menu shows (sender: the menu).
    TNotifyEvent OnPopup;

    TUiMenuItem& Add(std::string caption, TNotifyEvent onClick = {});
};

class TUiServices {
public:
    virtual ~TUiServices() = default;

    // Title of the default error box and of plain message boxes.
    std::string ApplicationTitle = "Vistrel";

    virtual void SoundBeep() = 0;
    virtual TModalResult MessageBox(const std::string& text, const std::string& caption, TMsgBoxButtons buttons,
                                    TMsgBoxIcon icon, TModalResult defaultButton) = 0;
    // Runs the dialog modally; its result (also left in dialog.ModalResult).
    virtual int ShowModal(TUiDialog& dialog) = 0;
    // Raises menu.OnPopup, shows the menu at a screen position and runs the chosen item's
    // OnClick; the chosen item, or nullptr.
    virtual TUiMenuItem* Popup(TUiMenu& menu, TPoint screenPos) = 0;
    // Starts dragging source (the drop side learns it from DragSource()).
    virtual void BeginDrag(TObject& source) = 0;
    virtual TObject* DragSource() const = 0;
    // Opens a web or mail address; false when nothing could open it.
    virtual bool OpenUrl(const std::string& url) = 0;
    virtual void CopyPictureToClipboard(const TPlmBitmap32& picture) = 0;
    // The one-line text input: true with the edited text on OK, false (value untouched)
    // on Cancel, Escape or close.
    virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) = 0;

    // Beep, then Yes/No titled "Atenção !" with a question icon and No by default.
    bool AskYesNo(const std::string& text);
    // Beep, then an OK box titled "Informação !" with an information icon.
    void ShowInformation(const std::string& text);
    // A plain message box: the text under the application title, OK, no icon.
    void ShowMessage(const std::string& text);
    // The default error box: the message under the application title, an error icon.
    void ShowError(const std::string& message);
    // The edited text on OK, else defaultText (the text-input dialog).
    std::string InputBox(const std::string& caption, const std::string& prompt, const std::string& defaultText);
};

// The services in use: the installed ones, else a fallback that writes messages to
// stderr, answers No/Cancel and never blocks. For the main thread only: a worker asks
// through its main-thread runner.
TUiServices& Ui();
// Not owned; nullptr restores the fallback. Returns the previous installation.
TUiServices* SetUiServices(TUiServices* services);

// Installs services for a scope and restores the previous ones after it.
class TUiServicesScope {
public:
    explicit TUiServicesScope(TUiServices& services) : previous_(SetUiServices(&services)) {}
    ~TUiServicesScope() { SetUiServices(previous_); }
    TUiServicesScope(const TUiServicesScope&) = delete;
    TUiServicesScope& operator=(const TUiServicesScope&) = delete;

private:
    TUiServices* previous_;
};

} // namespace vistrel
