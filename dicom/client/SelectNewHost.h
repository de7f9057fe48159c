#pragma once
// TNewHostForm ("New Host"): a host name and port typed in, opened by the "Setup" button
// of the retry dialog (TSelectPacsHostForm). Its window lives in dicom/view/qt.
#include <string>

#include "dicom/client/HostEntry.h"
#include "platform/graphics/UiServices.h"

namespace vistrel {

class TNewHostForm : public TUiDialog {
public:
    std::string DialogName() const override { return "TNewHostForm"; }

    std::string Caption = "New Host";
    std::string Label1 = "Host Name";
    std::string Edit1;
    std::string Label2 = "Port";
    std::string Edit2;
    std::string BitBtn1Caption = "OK";
    std::string BitBtn2Caption = "Cancel";

    // OK: closes with mrOk. With a host name, the port must be a number from 1 to 65535 (and the
    // name hold no stray bracket): else the reason is shown and the dialog stays open.
    void BitBtn1Click();
    void BitBtn2Click() { ModalResult = mrCancel; }

    // The host name (trimmed, brackets of an IPv6 address dropped), empty when none was
    // typed.
    std::string HostName() const;
    // The host name and port typed; raises EHostEntryError with the reason OK refuses them.
    THostEntry Entry() const;
};

} // namespace vistrel
