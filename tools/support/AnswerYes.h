#pragma once
// The services of a tool that has no window: the library's messages on stderr, and Yes
// to every question (a tool installs it when its user said so, --overwrite).
#include <cstdio>
#include <string>

#include "platform/graphics/UiServices.h"

namespace vistrel::tool {

class TAnswerYes final : public TUiServices {
public:
    void SoundBeep() override {}
    TModalResult MessageBox(const std::string& text, const std::string& caption, TMsgBoxButtons buttons, TMsgBoxIcon,
                            TModalResult) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return buttons == mbbYesNo ? mrYes : mrOk;
    }
    int ShowModal(TUiDialog& dialog) override { return dialog.ModalResult = mrCancel; }
    TUiMenuItem* Popup(TUiMenu&, TPoint) override { return nullptr; }
    void BeginDrag(TObject&) override {}
    TObject* DragSource() const override { return nullptr; }
    bool OpenUrl(const std::string&) override { return false; }
    void CopyPictureToClipboard(const TPlmBitmap32&) override {}
    bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
};

} // namespace vistrel::tool
