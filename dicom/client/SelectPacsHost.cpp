/*
 * Turns a host typed into the New Host dialog into a retry answer.
 */
#include "dicom/client/SelectPacsHost.h"

#include "dicom/client/SelectNewHost.h"

namespace vistrel {

bool TSelectPacsHostForm::Button1Click() {
    TNewHostForm newHost;
    if (Ui().ShowModal(newHost) != mrOk || newHost.HostName().empty()) return false;
    // OK closes the dialog with a host name only after this same call has succeeded there.
    const THostEntry entry = newHost.Entry();
    RadioGroup1Items.push_back(FormatHostEntry(entry.Host, entry.Port));
    NewHost = entry.Host;
    NewPort = entry.Port;
    ModalResult = mrRetry;
    return true;
}

} // namespace vistrel
