// C-MOVE and C-GET: the request, then the reading to the final response with the C-STORE
// sub-operations of a C-GET answered and kept.
#include <algorithm>

#include "dicom/protocol/DCM_StatusTable.h"
#include "dicom/protocol/ReceiveLimits.h"
#include "dicom/client/PlmDicomConnection.h"
#include "dicom/dictionary/PlmMsg.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

constexpr int32_t PatientRootMove = 4133;
constexpr int32_t PatientRootGet = 4134;
constexpr int32_t StudyRootMove = 4136;
constexpr int32_t StudyRootGet = 4137;
// DICOM marks a response by the top bit of its command field: C-STORE-RQ is 0x0001 and its
// response 0x8001. A field without the bit is therefore a request the peer expects an answer to.
constexpr int ResponseBit = 0x8000;
constexpr int StatusOutOfResources = 0xA700;
constexpr int StatusCannotUnderstand = 0xC000;

// A missing identifier, or a level other than PATIENT after trimming and upper-casing, selects the
// Study Root model.
bool PatientLevel(TDicomAttributes* identifier) {
    return identifier && UpperCase(Trim(identifier->GetString(0x0008, 0x0052))) == "PATIENT";
}

} // namespace

bool TPlmDicomConnection::Move(std::unique_ptr<TDicomAttributes> identifier) {
    TDeadline deadline(*this);
    // The level has to be read here, since the next line moves the identifier away.
    const int32_t sopClass = OperationClass(PatientLevel(identifier.get()) ? PatientRootMove : StudyRootMove);
    if (!SendRequest(cfCMoveRQ, sopClass, std::move(identifier))) return false;
    // Held for the whole reading, so a request made from the pump or a handler before the final
    // response is refused.
    TExchange exchange(*this);
    return ReadRetrieval(cfCMoveRSP, false, nullptr);
}

bool TPlmDicomConnection::Get(std::unique_ptr<TDicomAttributes> identifier) {
    return Get(std::move(identifier), nullptr);
}

bool TPlmDicomConnection::Get(std::unique_ptr<TDicomAttributes> identifier, const std::function<bool()>& stop) {
    // The TExchange below is built only after the context lists have changed; checking here keeps
    // a refused nested call from altering them.
    RefuseInsideExchange();
    TDeadline deadline(*this);
    const int32_t getClass = PatientLevel(identifier.get()) ? PatientRootGet : StudyRootGet;
    int32_t sopClass = getClass;
    if (!association_->IsAssociated()) {
        AddStorageSyntaxes();
        // the storage classes come back as requests: we take the SCP role on them
        ScpRoleSyntaxes.assign(abstractSyntaxes_.begin() + 1, abstractSyntaxes_.end());
        // On a list that was empty, the copy above skips the first of 27 codes and leaves 26. The
        // C-GET class joins after it and so gets no role item.
        AddAbstractSyntax(getClass);
    } else if (std::find(abstractSyntaxes_.begin(), abstractSyntaxes_.end(), getClass) == abstractSyntaxes_.end()) {
        // An open association takes no new contexts, so the request travels under the first one
        // proposed.
        sopClass = abstractSyntaxes_.empty() ? getClass : abstractSyntaxes_.front();
    }
    // The association is opened apart from the send because the role check needs the peer's answer
    // before any C-GET goes out. The exchange ends with this block, before SendRequest starts.
    try {
        TExchange exchange(*this);
        EnsureAssociation();
    } catch (const std::exception& e) {
        CloseConnection();
        throw Exception("Enquanto tentava receber os dados, um erro aconteceu: " + std::string(e.what()));
    }
    CheckStorageRoles();
    if (!SendRequest(cfCGetRQ, sopClass, std::move(identifier))) return false;
    TExchange exchange(*this);
    return ReadRetrieval(cfCGetRSP, true, stop);
}

void TPlmDicomConnection::CheckStorageRoles() {
    if (ScpRoleSyntaxes.empty() || !association_->Acknowledge || !association_->Request) return;
    const TAcknowledge& answer = *association_->Acknowledge;
    const TRequest& request = *association_->Request;
    bool accepted = false;
    for (const TAnsweredContext& context : answer.PresentationContexts) {
        if (context.Result != 0) continue;
        // The peer's answer names a context only by its id; the abstract syntax has to be looked
        // up in our request.
        auto proposed = std::find_if(request.PresentationContexts.begin(), request.PresentationContexts.end(),
                                     [&](const TRequestedContext& r) { return r.Id == context.Id; });
        if (proposed == request.PresentationContexts.end() || !proposed->AbstractSyntax) continue;
        const TUIDEntry& syntax = *proposed->AbstractSyntax;
        if (std::find(ScpRoleSyntaxes.begin(), ScpRoleSyntaxes.end(), syntax.ID) == ScpRoleSyntaxes.end()) continue;
        accepted = true;
        // One usable context is enough, even when the other storage classes were refused.
        if (answer.ScpRole(syntax.UID) == 1) return;
    }
    Disconnect();
    throw Exception(accepted ? "C-GET not sent: the peer accepted the storage contexts but granted the SCP role on "
                               "none of them, so it could not send the objects back"
                             : "C-GET not sent: the peer accepted none of the storage contexts the objects would "
                               "come back on");
}

// Finds the object by address and leaves a null slot in retrieved_, which the hand-over to
// ReceivedDatasets skips. An object no longer held there gives nullptr.
std::unique_ptr<TDicomAttributes> TPlmDicomConnection::TakeRetrieved(TDicomAttributes& dataset) {
    for (auto& kept : retrieved_)
        if (kept.get() == &dataset) return std::move(kept);
    return nullptr;
}

// Each turn handles the command already received and only then reads the next message, so the
// first answer, read by SendRequest, is handled without waiting. The final response returns true
// and a stop returns false; an exception closes the connection and is passed on. In all three
// cases the objects kept so far end up in ReceivedDatasets.
bool TPlmDicomConnection::ReadRetrieval(int responseField, bool keepStores, const std::function<bool()>& stop) {
    TAssociation& association = *association_;
    retrieved_.clear();
    RefusedSubOperations = 0;
    auto giveBack = [&] {
        for (auto& dataset : retrieved_)
            if (dataset) association.ReceivedDatasets.push_back(std::move(dataset));
        retrieved_.clear();
    };
    int objects = 0;
    int partialPdus = 0;
    int64_t keptBytes = 0;
    // a stop is looked at before each message is handled (nothing received after it is
    // handed on) and before each wait for the next one
    auto stopped = [&] {
        if (!stop || !stop()) return false;
        CloseConnection();
        giveBack();
        return true;
    };
    try {
        for (;;) {
            if (stopped()) return false;
            TDicomAttributes* command = association.ReceivedCommand.get();
            // Without a command the field is 0, which matches no branch but the last and raises.
            const int field = command ? GetCommandField(*command) : 0;
            if (field == responseField) {
                // a pending response's data set is no result; the final one is kept apart
                association.ReceivedDatasets.clear();
                if (!IsPendingStatus(GetLastStatus())) break;
            } else if (keepStores && field == cfCStoreRQ) {
                std::unique_ptr<TDicomAttributes> object;
                if (!association.ReceivedDatasetFailed && !association.ReceivedDatasets.empty())
                    object = std::move(association.ReceivedDatasets.back());
                association.ReceivedDatasets.clear();
                // The PDU count starts again at 0 after each stored object.
                partialPdus = 0;
                // answered once the object is kept: a data set that did not arrive whole, or none
                // at all, is refused, and so is one the consumer could not keep (its handler raised)
                int status = object ? 0 : StatusCannotUnderstand;
                if (object) {
                    // Kept before the handler runs, so that TakeRetrieved can find it from inside.
                    retrieved_.push_back(std::move(object));
                    TDicomAttributes& kept = *retrieved_.back();
                    // Not lowered when the object is refused afterwards, so the number can exceed
                    // that of the objects kept.
                    ++objects;
                    const int64_t bytes = association.LastDatasetBytes;
                    try {
                        if (OnCGETProcess) OnCGETProcess(this, kept, objects);
                    } catch (const std::exception&) {
                        status = StatusOutOfResources;
                    }
                    // what the consumer leaves here is kept up to a bound
                    const bool left = std::any_of(retrieved_.begin(), retrieved_.end(),
                                                  [&](const auto& d) { return d.get() == &kept; });
                    // Objects the handler took do not count. With a bound of 100 and 60 bytes
                    // kept, one of 40 still fits; one of 50 makes 110 and is refused.
                    if (left && status == 0) {
                        keptBytes += bytes;
                        if (keptBytes > ReceiveLimits().KeptRetrievedBytes) status = StatusOutOfResources;
                    }
                    // The peer is told this object was not stored, so it must not reach the
                    // caller. Only the address is compared, as the handler may already have freed
                    // the object.
                    if (status != 0) std::erase_if(retrieved_, [&](const auto& d) { return d.get() == &kept; });
                }
                if (status != 0) ++RefusedSubOperations;
                AnswerStoreRequest(status);
            } else if (field != 0 && (field & ResponseBit) == 0) {
                // Moved aside because the next response clears ReceivedDatasets. During a C-MOVE a
                // C-STORE request also comes through here.
                for (auto& dataset : association.ReceivedDatasets) retrieved_.push_back(std::move(dataset));
                association.ReceivedDatasets.clear();
                AnswerReceivedRequest();
            } else {
                // a response to another operation, or no command: the exchange cannot end well
                throw Exception("The peer answered the " + std::string(responseField == cfCGetRSP ? "C-GET" : "C-MOVE") +
                                " with command field " + IntToHex(field, 4) + ", not its response");
            }
            if (stopped()) return false;
            const int type = association.ReadPduType();
            if (type != ptData && type != ptAbort && type != ptReleaseRequest)
                throw Exception(std::string(KitMessages[212]));
            // A message reported incomplete three times gives the handler 0, 1 and 2.
            ReceiveUntilComplete(type, [&] {
                if (OnPDUProcess) OnPDUProcess(this, partialPdus);
                ++partialPdus;
            });
        }
    } catch (...) {
        // Held in a local while the connection closes, then handed over, so a caller catching the
        // exception still finds the objects that arrived.
        TReceivedDatasets kept = std::move(retrieved_);
        retrieved_.clear();
        CloseConnection();
        for (auto& dataset : kept)
            if (dataset) association.ReceivedDatasets.push_back(std::move(dataset));
        throw;
    }
    giveBack();
    return true;
}

} // namespace vistrel
