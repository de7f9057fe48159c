/*
 * Checks the typed host name and port when OK is pressed and keeps the dialog open until they
 * parse; an empty host name closes it unchecked.
 */
#include "dicom/client/SelectNewHost.h"

namespace vistrel {

void TNewHostForm::BitBtn1Click() {
    if (!HostName().empty()) {
        try {
            Entry();
        } catch (const EHostEntryError& e) {
            Ui().ShowMessage(e.what());
            return;
        }
    }
    ModalResult = mrOk;
}

std::string TNewHostForm::HostName() const { return HostNameOf(Edit1); }

THostEntry TNewHostForm::Entry() const {
    const int port = ParseHostPort(Edit2);
    // Formatting and parsing again checks the name as part of a whole entry.
    return ParseHostEntry(FormatHostEntry(HostName(), port));
}

} // namespace vistrel
