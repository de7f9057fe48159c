#pragma once
// TSelectPacsHostForm ("retry connection"): what a connection shows when every host it
// knows has failed. The message, the known hosts (the first selected), and the answers
// Abort, Retry (on the selected host) and "Setup" (a new host typed into TNewHostForm).
// TPlmDicomConnection fills it and reads it; its window lives in dicom/view/qt.
#include <string>
#include <vector>

#include "platform/graphics/UiServices.h"

namespace vistrel {

class TSelectPacsHostForm : public TUiDialog {
public:
    std::string DialogName() const override { return "TSelectPacsHostForm"; }

    std::string Caption = "retry connection";
    // The failure and the question (lines separated by "\r\n"); shown with a vertical
    // scroll bar.
    std::string Memo1;
    std::string RadioGroup1Caption = "Hosts";
    // "host:port" entries.
    std::vector<std::string> RadioGroup1Items;
    int RadioGroup1Columns = 2;
    int RadioGroup1ItemIndex = 0;
    std::string BitBtn1Caption = "&Abort";
    std::string BitBtn2Caption = "&Retry";
    std::string Button1Caption = "Setup";

    // Set by Setup; empty until then.
    std::string NewHost;
    int NewPort = 0;

    void BitBtn1Click() { ModalResult = mrAbort; }
    void BitBtn2Click() { ModalResult = mrRetry; }
    // "Setup": shows the New Host dialog through Ui().ShowModal. On OK with a host name
    // its entry is appended to RadioGroup1Items, NewHost and NewPort are set and the
    // dialog closes with mrRetry; true then.
    bool Button1Click();
};

} // namespace vistrel
