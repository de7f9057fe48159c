// The connect-and-retry procedure of TPlmDicomConnection: the connect step, the retry of
// a failed send, the rotation through HostList and the retry dialog.
#include <algorithm>

#include "dicom/client/HostEntry.h"
#include "dicom/client/PlmDicomConnection.h"
#include "dicom/client/SelectPacsHost.h"
#include "dicom/dictionary/PlmMsg.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

constexpr int SendAttemptsAfterTheFirst = 3;

std::string RetryQuestion() { return std::string(KitMessages[156]); }

// The first entry naming host and port (entries that cannot be read name none); -1 when none.
int IndexOf(const std::vector<std::string>& list, const THostEntry& wanted) {
    for (size_t i = 0; i < list.size(); ++i)
        if (TryParseHostEntry(list[i]) == wanted) return int(i);
    return -1;
}

} // namespace

void TPlmDicomConnection::ConnectStep() {
    for (;;) {
        if (socket_->Connected()) return;
        try {
            Connect();
        } catch (const Exception&) {
        }
        if (socket_->Connected()) {
            // an association of an earlier connection is forgotten
            association_->Reset();
            return;
        }
        association_->Reset();
        if (!InteractiveRetry) GiveUp();
        // host and port as a host-list entry: an IPv6 address in brackets
        const std::string message =
            Format("Não foi possível conectar ao servidor (%s)! Por favor, verifique a sua configuração de rede",
                   {FormatHostEntry(host_, port_)}) +
            "\r\n" + RetryQuestion();
        if (!ChooseNextHost(message)) GiveUp();
        RestartDeadline();
    }
}

void TPlmDicomConnection::RetryFailedSend(int& attempt) {
    // four sends in all; after that every failure asks
    if (attempt < SendAttemptsAfterTheFirst) {
        ++attempt;
        return;
    }
    if (!InteractiveRetry) GiveUp();
    if (!ChooseNextHost(association_->LastError + "\r\n" + RetryQuestion())) GiveUp();
    RestartDeadline();
}

void TPlmDicomConnection::RestartDeadline() { association_->Stream->RestartDeadline(); }

bool TPlmDicomConnection::ChooseNextHost(const std::string& message) {
    const THostEntry current{host_, port_};
    if (HostList.empty()) {
        HostList.push_back(FormatHostEntry(host_, port_));
        HostIndex = -1;
    }
    const int count = int(HostList.size());
    // a list the caller shortened starts over, as on the first call
    if (HostIndex == -1 || HostIndex >= count) {
        HostIndex = IndexOf(HostList, current);
        NextHostIndex = (HostIndex + 1) % count;
    }
    if (NextHostIndex < 0 || NextHostIndex >= count) NextHostIndex = ((NextHostIndex % count) + count) % count;

    if (NextHostIndex != HostIndex) {
        const std::string entry = HostList[size_t(NextHostIndex)];
        // past an entry that cannot be used, so that the next request goes on from there
        NextHostIndex = (NextHostIndex + 1) % count;
        const THostEntry next = ParseHostEntry(entry);
        SetHost(next.Host);
        SetPort(next.Port);
        return true;
    }

    // every host has been tried
    NextHostIndex = (NextHostIndex + 1) % count;
    auto form = std::make_shared<TSelectPacsHostForm>();
    form->Memo1 = message;
    form->RadioGroup1Items = HostList;
    form->RadioGroup1ItemIndex = 0;
    if (RunRetryDialog(form) != mrRetry) return false;
    THostEntry chosen = current;
    if (!form->NewHost.empty()) {
        chosen = ParseHostEntry(FormatHostEntry(form->NewHost, form->NewPort));
    } else if (form->RadioGroup1ItemIndex >= 0 && size_t(form->RadioGroup1ItemIndex) < form->RadioGroup1Items.size()) {
        chosen = ParseHostEntry(form->RadioGroup1Items[size_t(form->RadioGroup1ItemIndex)]);
    }
    // with no item selected the current host is tried again
    if (!(chosen == current)) {
        SetHost(chosen.Host);
        SetPort(chosen.Port);
        if (IndexOf(HostList, chosen) < 0) HostList.push_back(FormatHostEntry(chosen.Host, chosen.Port));
    }
    return true;
}

int TPlmDicomConnection::RunRetryDialog(const std::shared_ptr<TUiDialog>& dialog) {
    if (ShowDialog) return ShowDialog(dialog);
    return Ui().ShowModal(*dialog);
}

} // namespace vistrel
