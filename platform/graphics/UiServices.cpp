/*
 * Builds menu trees, wraps the abstract message box and text input in ready-made questions and
 * notices, and holds the process-wide choice of user interface. Ui() hands out the installed
 * services, or a built-in fallback while none are installed. The wrappers call the virtual
 * methods, so they work the same over each implementation.
 */
#include "platform/graphics/UiServices.h"

#include <cstdio>

namespace vistrel {

TUiMenuItem& TUiMenuItem::Add(std::string caption, TNotifyEvent onClick) {
    // The item lives on the heap, so the returned reference stays valid while Items grows.
    auto& item = *Items.emplace_back(std::make_unique<TUiMenuItem>());
    item.Caption = std::move(caption);
    item.OnClick = std::move(onClick);
    return item;
}

TUiMenuItem& TUiMenu::Add(std::string caption, TNotifyEvent onClick) {
    auto& item = *Items.emplace_back(std::make_unique<TUiMenuItem>());
    item.Caption = std::move(caption);
    item.OnClick = std::move(onClick);
    return item;
}

bool TUiServices::AskYesNo(const std::string& text) {
    SoundBeep();
    // Any answer but mrYes, such as a closed box's, counts as no.
    return MessageBox(text, "Atenção !", mbbYesNo, mbiQuestion, mrNo) == mrYes;
}

void TUiServices::ShowInformation(const std::string& text) {
    SoundBeep();
    MessageBox(text, "Informação !", mbbOk, mbiInformation, mrOk);
}

void TUiServices::ShowMessage(const std::string& text) { MessageBox(text, ApplicationTitle, mbbOk, mbiNone, mrOk); }

void TUiServices::ShowError(const std::string& message) {
    MessageBox(message, ApplicationTitle, mbbOk, mbiError, mrOk);
}

std::string TUiServices::InputBox(const std::string& caption, const std::string& prompt,
                                  const std::string& defaultText) {
    // InputQuery edits this copy, so defaultText is still intact for the cancelled case.
    std::string value = defaultText;
    return InputQuery(caption, prompt, value) ? value : defaultText;
}

namespace {

// No window system: messages go to stderr and every question gets its safe answer.
class TFallbackUiServices final : public TUiServices {
public:
    void SoundBeep() override {}
    TModalResult MessageBox(const std::string& text, const std::string& caption, TMsgBoxButtons buttons,
                            TMsgBoxIcon, TModalResult) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        switch (buttons) {
        case mbbYesNo: return mrNo;
        case mbbOk: return mrOk;
        case mbbAbortRetryIgnoreHelp: return mrAbort;
        // Covers the remaining button sets, each of which has a Cancel button.
        default: return mrCancel;
        }
    }
    int ShowModal(TUiDialog& dialog) override { return dialog.ModalResult = mrCancel; }
    TUiMenuItem* Popup(TUiMenu& menu, TPoint) override {
        // OnPopup still runs, so handlers that prepare the menu behave as usual although no item
        // is chosen.
        Fire(menu.OnPopup, &menu);
        return nullptr;
    }
    void BeginDrag(TObject&) override {}
    TObject* DragSource() const override { return nullptr; }
    bool OpenUrl(const std::string&) override { return false; }
    void CopyPictureToClipboard(const TPlmBitmap32&) override {}
    bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
};

TUiServices* installed = nullptr;

} // namespace

TUiServices& Ui() {
    // Built on the first call, so Ui() also works during static initialisation.
    static TFallbackUiServices fallback;
    return installed ? *installed : fallback;
}

// Callers hand the returned pointer back later to restore it, so nested installations must be
// undone in reverse order.
TUiServices* SetUiServices(TUiServices* services) {
    TUiServices* previous = installed;
    installed = services;
    return previous;
}

} // namespace vistrel
