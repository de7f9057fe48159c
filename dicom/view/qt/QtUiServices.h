#pragma once
// The user-interface services over Qt: QMessageBox, QDialog::exec, QMenu, QDrag,
// QDesktopServices, the clipboard, QApplication::beep and the text-input window
// (TDicomInputQueryForm).
#include "platform/graphics/UiServices.h"

namespace vistrel {

// A dialog core that has a Qt window: ShowModal runs it.
class TQtDialog {
public:
    virtual ~TQtDialog() = default;
    // Shows the window modally and returns its TModalResult.
    virtual int ExecDialog() = 0;
};

class TQtUiServices : public TUiServices {
public:
    void SoundBeep() override;
    TModalResult MessageBox(const std::string& text, const std::string& caption, TMsgBoxButtons buttons,
                            TMsgBoxIcon icon, TModalResult defaultButton) override;
    // Dialog cores of the viewer controls (TCalibrateForm, TLayoutSetupForm) and of the
    // movie exports (TDicom2AVIStatusForm, TConvert2MpegStatusForm) and the host dialogs
    // of the network client (TSelectPacsHostForm, TNewHostForm) run in a window made for them; raises EInvalidOperation for any other dialog without a Qt window.
    int ShowModal(TUiDialog& dialog) override;
    TUiMenuItem* Popup(TUiMenu& menu, TPoint screenPos) override;
    void BeginDrag(TObject& source) override;
    TObject* DragSource() const override { return dragSource_; }
    bool OpenUrl(const std::string& url) override;
    void CopyPictureToClipboard(const TPlmBitmap32& picture) override;
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;

private:
    TObject* dragSource_ = nullptr;
};

} // namespace vistrel
