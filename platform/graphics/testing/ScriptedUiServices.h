#pragma once
// The scripted stand-in for the user interface: records every call and answers it at
// once from a script, so no test ever waits on a window.
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/UiServices.h"

namespace vistrel {

enum class TUiCallKind { Beep, MessageBox, ShowModal, Popup, BeginDrag, OpenUrl, CopyPicture, InputQuery };

struct TUiCall {
    TUiCallKind Kind = TUiCallKind::Beep;
    std::string Text;     // message, dialog name, URL, prompt
    std::string Caption;  // message box or input caption
    TMsgBoxButtons Buttons = mbbOk;
    TMsgBoxIcon Icon = mbiNone;
    TModalResult DefaultButton = mrNone;
    TPoint Position;                  // popup position
    std::vector<std::string> Items;   // popup captions
    TObject* Object = nullptr;        // drag source
    int PictureWidth = 0;
    int PictureHeight = 0;
    int Answer = 0;
};

class TScriptedUiServices : public TUiServices {
public:
    std::vector<TUiCall> Calls;

    // Message boxes take the next answer, else their default button.
    std::deque<TModalResult> MessageAnswers;
    // Dialogs run their script by name (it may fill the dialog's fields), else answer
    // mrCancel.
    std::map<std::string, std::function<int(TUiDialog&)>> DialogScripts;
    // Popups choose the item at the next index (-1: none), else none.
    std::deque<int> PopupChoices;
    // Text input: the next answer (nullopt: Cancel), else Cancel.
    std::deque<std::optional<std::string>> InputAnswers;
    bool OpenUrlResult = true;

    void SoundBeep() override;
    TModalResult MessageBox(const std::string& text, const std::string& caption, TMsgBoxButtons buttons,
                            TMsgBoxIcon icon, TModalResult defaultButton) override;
    int ShowModal(TUiDialog& dialog) override;
    TUiMenuItem* Popup(TUiMenu& menu, TPoint screenPos) override;
    void BeginDrag(TObject& source) override;
    TObject* DragSource() const override { return dragSource_; }
    bool OpenUrl(const std::string& url) override;
    void CopyPictureToClipboard(const TPlmBitmap32& picture) override;
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;

    // The recorded calls of one kind.
    std::vector<TUiCall> CallsOf(TUiCallKind kind) const;
    int Count(TUiCallKind kind) const { return int(CallsOf(kind).size()); }
    // The error boxes shown (message boxes with an error icon).
    std::vector<std::string> ErrorMessages() const;
    void EndDrag() { dragSource_ = nullptr; }

private:
    TObject* dragSource_ = nullptr;
};

} // namespace vistrel
