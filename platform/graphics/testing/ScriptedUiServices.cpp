/*
 * Answers user-interface requests from queues and maps that a test fills beforehand, and appends a
 * TUiCall for each request to Calls. An answer is taken from the front of its queue, and an empty
 * queue gives a default. Scripts and OnPopup handlers run before their call is recorded, OnClick
 * handlers after it, which fixes the order of nested calls in Calls.
 */
#include "platform/graphics/testing/ScriptedUiServices.h"

namespace vistrel {

namespace {

// The reference points into the vector and dies when another call is recorded, so callers fill it
// in before running any handler.
TUiCall& Record(std::vector<TUiCall>& calls, TUiCallKind kind) {
    TUiCall& call = calls.emplace_back();
    call.Kind = kind;
    return call;
}

} // namespace

void TScriptedUiServices::SoundBeep() { Record(Calls, TUiCallKind::Beep); }

TModalResult TScriptedUiServices::MessageBox(const std::string& text, const std::string& caption,
                                             TMsgBoxButtons buttons, TMsgBoxIcon icon, TModalResult defaultButton) {
    TModalResult answer = defaultButton;
    if (!MessageAnswers.empty()) {
        answer = MessageAnswers.front();
        MessageAnswers.pop_front();
    }
    TUiCall& call = Record(Calls, TUiCallKind::MessageBox);
    call.Text = text;
    call.Caption = caption;
    call.Buttons = buttons;
    call.Icon = icon;
    call.DefaultButton = defaultButton;
    call.Answer = answer;
    return answer;
}

int TScriptedUiServices::ShowModal(TUiDialog& dialog) {
    std::string name = dialog.DialogName();
    auto it = DialogScripts.find(name);
    // A missing name and an empty function both give mrCancel. A message box shown by the script
    // is recorded ahead of the dialog itself.
    int result = it != DialogScripts.end() && it->second ? it->second(dialog) : int(mrCancel);
    dialog.ModalResult = result;
    TUiCall& call = Record(Calls, TUiCallKind::ShowModal);
    call.Text = name;
    call.Answer = result;
    return result;
}

TUiMenuItem* TScriptedUiServices::Popup(TUiMenu& menu, TPoint screenPos) {
    // Comes first because the handler may add or change items, and the captions and the choice
    // below must see the result.
    Fire(menu.OnPopup, &menu);
    int choice = -1;
    if (!PopupChoices.empty()) {
        choice = PopupChoices.front();
        PopupChoices.pop_front();
    }
    TUiCall& call = Record(Calls, TUiCallKind::Popup);
    call.Position = screenPos;
    for (const auto& item : menu.Items) call.Items.push_back(item->Caption);
    // Holds the scripted index even when the checks below reject it, so a test can tell a refused
    // choice from -1.
    call.Answer = choice;
    if (choice < 0 || size_t(choice) >= menu.Items.size()) return nullptr;
    TUiMenuItem* item = menu.Items[size_t(choice)].get();
    // A real menu would not let the user pick such an item, so its OnClick stays silent.
    if (!item->Enabled || !item->Visible || item->IsSeparator()) return nullptr;
    Fire(item->OnClick, item);
    return item;
}

void TScriptedUiServices::BeginDrag(TObject& source) {
    // Stays set after this returns, until EndDrag clears it.
    dragSource_ = &source;
    Record(Calls, TUiCallKind::BeginDrag).Object = &source;
}

bool TScriptedUiServices::OpenUrl(const std::string& url) {
    TUiCall& call = Record(Calls, TUiCallKind::OpenUrl);
    call.Text = url;
    call.Answer = OpenUrlResult;
    return OpenUrlResult;
}

void TScriptedUiServices::CopyPictureToClipboard(const TPlmBitmap32& picture) {
    TUiCall& call = Record(Calls, TUiCallKind::CopyPicture);
    call.PictureWidth = picture.Width();
    call.PictureHeight = picture.Height();
}

bool TScriptedUiServices::InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
    std::optional<std::string> answer;
    if (!InputAnswers.empty()) {
        answer = InputAnswers.front();
        InputAnswers.pop_front();
    }
    TUiCall& call = Record(Calls, TUiCallKind::InputQuery);
    call.Text = prompt;
    call.Caption = caption;
    // An empty string is still an answer and records 1; only nullopt or an empty queue records 0
    // and leaves value untouched.
    call.Answer = bool(answer);
    if (!answer) return false;
    value = *answer;
    return true;
}

// Returns copies, so the result stays valid while further calls are recorded.
std::vector<TUiCall> TScriptedUiServices::CallsOf(TUiCallKind kind) const {
    std::vector<TUiCall> out;
    for (const auto& c : Calls)
        if (c.Kind == kind) out.push_back(c);
    return out;
}

std::vector<std::string> TScriptedUiServices::ErrorMessages() const {
    std::vector<std::string> out;
    for (const auto& c : Calls)
        if (c.Kind == TUiCallKind::MessageBox && c.Icon == mbiError) out.push_back(c.Text);
    return out;
}

} // namespace vistrel
