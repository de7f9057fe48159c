/*
 * Turns DIMSE messages into P-DATA-TF parts and back, and holds the state that ties a request to
 * its answers. Associate and then ReadAssociateAnswer must have filled Request and Acknowledge
 * before a data set can go either way, since both directions take its transfer syntax from the
 * accepted context. Going out, SendMessageBySyntax picks a context, and SendMessage encodes,
 * records the request in Awaited and writes. Coming in, the caller alternates ReadPduType and
 * ReceiveData; fragments gather in DataPdu until a part is whole, then CompletePart has it checked
 * and stored. ClearReceived empties the received state between exchanges, and Reset also forgets
 * the negotiation.
 */
#include "dicom/protocol/DCM_Association.h"

#include "dicom/protocol/DCM_FilePdu.h"
#include "dicom/protocol/DataSetEncoding.h"
#include "dicom/protocol/ReceiveLimits.h"

#include <algorithm>
#include <iterator>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_PixelEncode.h"
#include "dicom/dataset/DCM_Stream.h"
#include "dicom/dictionary/PlmMsg.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// 4097 is 0x1001. The standard responses carry bit 0x8000 and lie above it; C-CANCEL-RQ (0x0FFF)
// lies just below, so it counts as a request and SendMessage has to exclude it by name.
constexpr int FirstResponseCommandField = 4097;
constexpr int StatusPending = 0xFF00;
constexpr int StatusPendingWithWarnings = 0xFF01;
// Bit 0 of a PDV's message control header: set for a command fragment, clear for a data set
// fragment.
constexpr uint8_t ControlCommand = 1;

bool IsPendingStatus(int status) { return status == StatusPending || status == StatusPendingWithWarnings; }

bool IsResponse(int commandField) { return commandField >= FirstResponseCommandField; }

// A standard response is its request with bit 0x8000 set: C-FIND-RQ 0x0020 gives 0x8020. The
// private request does not follow that rule, so its pair is named outright.
int ResponseField(int requestField) { return requestField == cfServerRQ ? cfServerRSP : requestField | 0x8000; }

// "C-GET" for a C-GET-RQ, "private request" for the private one.
std::string OperationName(int requestField) {
    std::string name = CommandName(requestField);
    // Longer than 3, so that a name is never cut down to nothing.
    if (name.size() > 3 && name.compare(name.size() - 3, 3, "-RQ") == 0) name.resize(name.size() - 3);
    return name;
}

} // namespace

// The socket is held by reference and must outlive the association.
TAssociation::TAssociation(TQZSockClient& socket)
    : Stream(std::make_unique<TDicomQZSocketStream>(socket, true)), Socket(socket) {}

TAssociation::~TAssociation() { ClearReceived(); }

// LastAnswer points into Acknowledge or Refusal, so it has to be cleared along with them.
// Callbacks, LastError and LastContextId survive.
void TAssociation::Reset() {
    ClearReceived();
    Request.reset();
    Acknowledge.reset();
    Refusal.reset();
    LastAnswer = nullptr;
    Awaited.reset();
}

// Awaited is left alone, so a response arriving later is still matched to the request sent.
// Dropping DataPdu also drops fragments already gathered and PDVs still waiting in it, so call
// this between messages, not in the middle of one.
void TAssociation::ClearReceived() {
    ReceivedDatasets.clear();
    ReceivedCommand.reset();
    FinalResponseDataset.reset();
    ReceivedDatasetFailed = false;
    AwaitingDataset = false;
    DataPdu.reset();
}

// Takes ownership of request, which must not be null, and overwrites its implementation
// identifiers. A failed write raises here, unlike in SendMessage. An Acknowledge from an earlier
// negotiation is not cleared; Reset does that.
void TAssociation::Associate(std::unique_ptr<TRequest> request) {
    Request = std::move(request);
    Request->ImplementationClassUID = DefaultImplementationClassUID();
    Request->ImplementationVersionName = DefaultImplementationVersionName();
    TAssociateRequestPdu(*Request).Write(*Stream);
}

int TAssociation::ReadPduType() {
    // Waiting PDVs are already off the wire. Reading a type byte now would skip them, or wait for
    // a PDU the peer may not send until it is answered.
    if (DataPdu && DataPdu->HasPendingPdvs()) return ptData;
    return Stream->ReadByte();
}

TDicomResponse* TAssociation::ReadAssociateAnswer(int type) {
    if (type == ptAssociateAcknowledge) {
        TAssociateAcknowledgePdu pdu;
        pdu.Read(*Stream);
        std::unique_ptr<TAcknowledge> ack = pdu.CreateAcknowledge();
        uint32_t pduLength = 0;
        try {
            // Computed while the acknowledge is still local: when the peer's maximum is unusable,
            // the socket is closed and Acknowledge keeps its former value, so IsAssociated does
            // not turn true.
            pduLength = SentPduLength(ack->MaxPduSize);
        } catch (const Exception&) {
            Socket.Close();
            throw;
        }
        Stream->ResizeWriteBuffer(pduLength);
        Acknowledge = std::move(ack);
        Refusal.reset();
        LastAnswer = Acknowledge.get();
    } else if (type == ptAssociateReject) {
        TAssociateRejectPdu pdu;
        pdu.Read(*Stream);
        // Only Refusal and LastAnswer change on a reject or an abort; Acknowledge is not touched.
        Refusal = pdu.CreateResponse();
        LastAnswer = Refusal.get();
    } else if (type == ptAbort) {
        Refusal = ReadAbort(type);
        LastAnswer = Refusal.get();
    }
    return LastAnswer;
}

std::unique_ptr<TDicomAbort> TAssociation::ReadAbort(int type) {
    TAbortPdu pdu;
    pdu.Read(*Stream, type);
    return pdu.CreateResponse();
}

// The four release calls let stream errors through to the caller; none of them changes the
// association's state.
void TAssociation::WriteReleaseRequest() { TReleaseRequestPdu().Write(*Stream); }
void TAssociation::WriteReleaseResponse() { TReleaseResponsePdu().Write(*Stream); }
void TAssociation::ReadReleaseRequest(int type) { TReleaseRequestPdu().Read(*Stream, type); }
void TAssociation::ReadReleaseResponse(int type) { TReleaseResponsePdu().Read(*Stream, type); }

// Walks the contexts in the order proposed, not the order answered. With contexts 1 and 3 proposed
// for one class, 1 refused and 3 accepted, it returns 3. Without a request or an acknowledge it
// ends in the same exception as when nothing was accepted.
uint8_t TAssociation::FindPresentationContext(int32_t abstractCode) {
    const TUIDEntry& abstract = UIDTable().FindByID(abstractCode);
    if (abstract.Kind != ukSOPClass && abstract.Kind != ukMetaSOPClass)
        throw Exception("first argument should be Meta SOP Class or SOP Class");
    if (Request && Acknowledge)
        for (const TRequestedContext& requested : Request->PresentationContexts) {
            if (requested.AbstractSyntax->ID != abstractCode) continue;
            for (const TAnsweredContext& answered : Acknowledge->PresentationContexts)
                if (answered.Id == requested.Id && answered.Result == 0) return requested.Id;
        }
    throw Exception("no accepted presentation context with specified abstract syntax:" + abstract.UID);
}

// Raises for an id that was not answered and for one answered with a result other than 0. The loop
// does not stop at a match, so if an id is answered twice the last answer counts.
const TUIDEntry& TAssociation::AcceptedTransferSyntax(uint8_t contextId) {
    const TAnsweredContext* found = nullptr;
    if (Acknowledge)
        for (const TAnsweredContext& answered : Acknowledge->PresentationContexts)
            if (answered.Id == contextId) found = &answered;
    if (!found) throw Exception("presentation context with specified id not present in Acknowledge");
    if (found->Result != 0) throw Exception("not an accepted presentation context");
    return *found->TransferSyntax.Get();
}

// Judged by frame 0 alone. A frame held decoded counts as tsEL whatever it was stored in, since
// the compressed form is no longer what would be sent.
int32_t TAssociation::OwnTransferSyntax(TDicomAttributes& dataset) {
    TDicomAttribute* pixels = dataset.Find(0x7FE0, 0x0010);
    const TDicomImageData* frame = pixels ? pixels->GetFrame(0) : nullptr;
    if (!frame) return 0;
    return frame->Decoded ? tsEL : frame->TransferSyntax;
}

// Encodes into a PDU in memory; nothing reaches the socket. Every std::exception becomes
// EMessageNotSent, which tells the caller that the association can still be used.
std::unique_ptr<TAssociateDataPdu> TAssociation::EncodePart(uint8_t contextId, bool isCommand, int32_t transferSyntax,
                                                          TDicomAttributes& attributes) {
    try {
        auto pdu = std::make_unique<TAssociateDataPdu>(Acknowledge ? Acknowledge->MaxPduSize : 0, contextId,
                                                       isCommand ? ControlCommand : 0);
        EncodeDataSet(attributes, pdu->Stream, transferSyntax, 90, true);
        return pdu;
    } catch (const std::exception& e) {
        throw EMessageNotSent(std::string(isCommand ? "The command set" : "The data set") +
                              " cannot be written for sending, so nothing was sent: " + e.what());
    }
}

// A failed write may leave part of a message on the wire, so false does not mean that nothing was
// sent; that case is EMessageNotSent from EncodePart.
bool TAssociation::WritePart(const TAssociateDataPdu& pdu) {
    try {
        pdu.Write(*Stream);
        return true;
    } catch (const EPeerStalled&) {
        throw;  // the peer takes nothing: a send again would stall the same way
    } catch (const Exception& e) {
        LastError = e.Message;
        return false;
    }
}

bool TAssociation::SendMessage(uint8_t contextId, TDicomAttributes& command, TDicomAttributes* dataset) {
    // Both parts are encoded before the first byte goes: a data set that cannot be written
    // (no syntax it fits, pixel data that cannot be re-encoded) leaves no lone command behind.
    std::unique_ptr<TAssociateDataPdu> data;
    if (dataset) {
        int32_t syntax = 0;
        try {
            // Looked up only when there is a data set; a command sent alone does not have its
            // context checked here.
            syntax = AcceptedTransferSyntax(contextId).ID;
        } catch (const Exception& e) {
            throw EMessageNotSent(e.Message);
        }
        data = EncodePart(contextId, false, syntax, *dataset);
    }
    // A command set is written in tsIL whatever syntax the context negotiated; CompleteCommandPart
    // reads it back the same way.
    const std::unique_ptr<TAssociateDataPdu> commandPart = EncodePart(contextId, true, tsIL, command);
    const int field = GetCommandField(command);
    // Set after both parts are encoded, so a message that could not be built leaves the earlier
    // expectation in place, and before writing. Only one request is remembered, and a new one
    // replaces it. C-CANCEL has no response of its own: after a C-FIND-RQ with id 7 and its
    // cancel, Awaited still holds 0x0020 and 7, which the final C-FIND-RSP must match. Responses
    // sent to the peer do not touch it either.
    if (field != 0 && !IsResponse(field) && field != cfCCancelRQ) Awaited = TAwaited{field, GetMessageID(command)};
    // The command goes first, and a failure there keeps the data set from being written.
    if (!WritePart(*commandPart) || (data && !WritePart(*data))) return false;
    Stream->RestartDeadline();
    return true;
}

bool TAssociation::SendMessageBySyntax(int32_t abstractCode, TDicomAttributes& command, TDicomAttributes* dataset) {
    uint8_t first = 0;
    try {
        // Also guarantees that Request and Acknowledge are set: without them this raises, so the
        // loop below can use both unchecked.
        first = FindPresentationContext(abstractCode);
    } catch (const Exception& e) {
        throw EMessageNotSent(e.Message);
    }
    // Without a data set the transfer syntax does not matter, so the first accepted context will
    // do.
    if (!dataset) return SendMessage(first, command, nullptr);
    const int32_t own = OwnTransferSyntax(*dataset);
    int sameId = -1, losslessId = -1;
    std::string lossyNames;
    for (const TRequestedContext& requested : Request->PresentationContexts) {
        if (requested.AbstractSyntax->ID != abstractCode) continue;
        const TAnsweredContext* answered = nullptr;
        for (const TAnsweredContext& a : Acknowledge->PresentationContexts)
            if (a.Id == requested.Id && a.Result == 0) answered = &a;
        // A syntax that is not in the UID table cannot be judged lossy or writable, so its context
        // is passed over.
        if (!answered || answered->TransferSyntax.IsUnknown()) continue;
        const int32_t ts = answered->TransferSyntax->ID;
        // Tested before the lossy check, so data already in a lossy syntax can go out in it
        // without a second loss.
        if (ts == own && sameId < 0) sameId = requested.Id;
        if (IsLossyTransferSyntax(ts)) {
            if (lossyNames.find(answered->TransferSyntax->UID) == std::string::npos)
                lossyNames += (lossyNames.empty() ? "" : ", ") + answered->TransferSyntax->UID;
        } else if (losslessId < 0 && CanEncodeTransferSyntax(ts)) {
            losslessId = requested.Id;
        }
    }
    // For uncompressed data with context 1 accepted in a lossy syntax and context 3 in a writable
    // lossless one, sameId stays -1, losslessId becomes 3 and 3 is chosen. For data already in the
    // lossy syntax of context 1, sameId is 1 and wins.
    const int chosen = sameId >= 0 ? sameId : losslessId;
    const std::string& classUid = UIDTable().FindByID(abstractCode).UID;
    if (chosen < 0 && lossyNames.empty())
        throw EMessageNotSent("The peer accepted " + classUid +
                        " in no transfer syntax the data set can be written in; it is not sent");
    if (chosen < 0)
        throw EMessageNotSent("The peer accepted " + classUid + " only in lossy transfer syntaxes (" + lossyNames +
                        "); the data set is not sent re-encoded with loss");
    // chosen is not negative here, as both cases of -1 have raised above.
    return SendMessage(static_cast<uint8_t>(chosen), command, dataset);
}

// Answers on the context of the last part received, which CompletePart records. Send it before
// reading further, because a part on another context would change LastContextId.
bool TAssociation::SendResponse(TDicomAttributes& command, TDicomAttributes* dataset) {
    return SendMessage(LastContextId, command, dataset);
}

// Fails the way WritePart does, but records nothing in Awaited, so a DIMSE response is not
// expected because of this PDU.
bool TAssociation::SendFilePdu(TAssociateFilePdu& pdu) {
    try {
        pdu.Write(*Stream);
        return true;
    } catch (const EPeerStalled&) {
        throw;
    } catch (const Exception& e) {
        LastError = e.Message;
        return false;
    }
}

// Run by DataPdu through OnPdvContext. Before an acknowledge exists, a proposed id is enough;
// afterwards it must also be accepted. With 1 and 3 proposed and only 1 accepted, a PDV on 3
// raises "not accepted" and one on 5 raises "not proposed".
void TAssociation::CheckPdvContext(uint8_t contextId) const {
    if (!Request) throw Exception(std::string(KitMessages[105]));
    bool proposed = false;
    for (const TRequestedContext& c : Request->PresentationContexts) proposed = proposed || c.Id == contextId;
    if (!proposed)
        throw EDicomPduError("P-DATA-TF: a PDV on presentation context " + IntToStr(contextId) +
                             ", which was not proposed");
    if (!Acknowledge) return;
    for (const TAnsweredContext& a : Acknowledge->PresentationContexts)
        if (a.Id == contextId && a.Result == 0) return;
    throw EDicomPduError("P-DATA-TF: a PDV on presentation context " + IntToStr(contextId) +
                         ", which was not accepted");
}

bool TAssociation::ReceiveData(int type) {
    // DataPdu lives across calls because a message part may be spread over several PDUs; it is
    // created for the first and kept until a part ends with nothing waiting behind it.
    if (!DataPdu) {
        DataPdu = std::make_unique<TAssociateDataPdu>();
        // the maximum offered; 0 offers no limit
        if (Request) DataPdu->MaxLength = Request->MaxPduSize;
        // Capturing this is sound because the association owns DataPdu.
        DataPdu->OnPdvContext = [this](uint8_t contextId) { CheckPdvContext(contextId); };
    }
    try {
        if (DataPdu->HasPendingPdvs())
            DataPdu->ReadPending(*Stream);
        else
            DataPdu->Read(*Stream, type);
        for (;;) {
            // The part goes on in the next PDU. DataPdu keeps what has come, and the next call
            // adds to it.
            if (!DataPdu->IsLast) return false;
            // For a PDU that packs a command announcing a data set and the whole data set, the
            // first round gives false with PDVs waiting, so the loop reads on and the second round
            // gives true. When an exchange completes with PDVs still waiting, DataPdu is kept and
            // ReadPduType reports ptData for them.
            const bool complete = CompletePart();
            Stream->RestartDeadline();
            // Parts packed behind this one in the same PDU come before the next PDU.
            if (complete || !DataPdu->HasPendingPdvs()) {
                if (!DataPdu->HasPendingPdvs()) DataPdu.reset();
                return complete;
            }
            DataPdu->ReadPending(*Stream);
        }
    } catch (...) {
        // A part that failed halfway must not be continued by the next PDU's fragments.
        DataPdu.reset();
        throw;
    }
}

bool TAssociation::CompletePart() {
    // Recorded before the part is handled, so the read callbacks and SendResponse already see the
    // right context.
    LastContextId = DataPdu->PresentationContextId;
    return DataPdu->IsCommand ? CompleteCommandPart() : CompleteDataPart();
}

// Requests from the peer pass unchecked, such as the C-STORE-RQs that arrive while a C-GET is
// awaited. With a C-FIND-RQ of id 7 awaited, 0x8020 naming 7 passes, while 0x8021 or 0x8020 naming
// 8 raises.
void TAssociation::CheckReceivedCommand(TDicomAttributes& command) {
    const int field = GetCommandField(command);
    if (!IsResponse(field)) return;
    if (!Awaited)
        throw EDicomPduError("The peer sent a response (command field " + IntToHex(field, 4) + ") to no request");
    if (field != ResponseField(Awaited->Field))
        throw EDicomPduError("The peer answered the " + OperationName(Awaited->Field) + " with command field " +
                             IntToHex(field, 4) + ", not its response");
    const std::string response = "The peer's " + CommandName(field);
    // Presence is tested apart from the value, so that a missing element is not reported as a
    // wrong message number.
    if (!command.Find(0x0000, 0x0120))
        throw EDicomPduError(response + " carries no Message ID Being Responded To (0000,0120)");
    const int respondedTo = GetMessageIDBeingRespondedTo(command);
    if (respondedTo != Awaited->MessageId)
        throw EDicomPduError(response + " names message " + IntToStr(respondedTo) + ", not the request's " +
                             IntToStr(Awaited->MessageId));
    if (!command.Find(0x0000, 0x0900)) throw EDicomPduError(response + " carries no Status (0000,0900)");
    // a final response ends the request: another answer to it is refused
    if (!IsPendingStatus(GetStatus(command))) Awaited.reset();
}

bool TAssociation::CompleteCommandPart() {
    auto command = std::make_unique<TDicomAttributes>();
    ReadDataPDUCommand(*command, 0, DataPdu->Stream, tsIL);
    // Checked while still local: a refused command does not replace ReceivedCommand.
    CheckReceivedCommand(*command);
    const int field = GetCommandField(*command);
    // a data set is read only where the exchange has one: these responses never carry it
    if ((field == cfCEchoRSP || field == cfCStoreRSP || field == cfNDeleteRSP) && HasDataSet(*command))
        throw EDicomPduError("The peer's " + CommandName(field) + " announces a data set, which it never carries");
    ReceivedCommand = std::move(command);
    // What belongs to the previous command is dropped, but ReceivedDatasets is not: the results of
    // successive pending responses add up there until ClearReceived.
    FinalResponseDataset.reset();
    ReceivedDatasetFailed = false;
    if (OnCommandRead) OnCommandRead(*this, *ReceivedCommand, DataPdu->Stream.Size());
    // Read after the callback, which gets the command by reference and may change it. A command
    // without a data set returns true even when its status is pending, so the caller has to look
    // at the status to know whether more responses follow.
    AwaitingDataset = HasDataSet(*ReceivedCommand);
    return !AwaitingDataset;
}

bool TAssociation::CompleteDataPart() {
    if (!Acknowledge) throw Exception(std::string(KitMessages[105]));
    const int32_t syntax = AcceptedTransferSyntax(LastContextId).ID;
    TPDUStream& bytes = DataPdu->Stream;
    // Leading group-0000 elements are a command set.
    int64_t dataStart = 0;
    bool ownCommand = false;
    // Group 0000 is two zero bytes at the front, whereas a data set opening with group 0008 in
    // little endian starts with 08 00.
    if (bytes.Size() >= 2 && bytes.Memory()[0] == 0 && bytes.Memory()[1] == 0) {
        auto command = std::make_unique<TDicomAttributes>();
        // Leaves dataStart at the position reported for the last group 0000 element. If the
        // command elements end at byte 74, the data set is read from 74 on; with no such elements
        // it stays 0.
        command->OnReadAttribute = [&dataStart](TObject*, TDicomAttribute* a, int64_t position) {
            if (a->Group == 0x0000) dataStart = position;
        };
        ReadDataPDUCommand(*command, 0, bytes, tsIL);
        // The handler refers to a local variable, and the command outlives this call as
        // ReceivedCommand.
        command->OnReadAttribute = nullptr;
        if (command->GetCount() > 0) {
            CheckReceivedCommand(*command);
            if (ReceivedCommand) {
                if (OnCommandRead) OnCommandRead(*this, *ReceivedCommand, dataStart);
                ReceivedCommand = std::move(command);
            } else {
                ReceivedCommand = std::move(command);
                if (OnCommandRead) OnCommandRead(*this, *ReceivedCommand, dataStart);
            }
            ownCommand = true;
        }
    }
    // a data set belongs to the command before it, which announced it
    if (!ownCommand && !AwaitingDataset) throw EDicomPduError("P-DATA-TF: a data set that no command announced");
    AwaitingDataset = false;
    // ReceivedCommand is set here: either it was just taken from this part, or AwaitingDataset was
    // true, which CompleteCommandPart sets only after storing a command.
    const int field = GetCommandField(*ReceivedCommand);
    const bool response = IsResponse(field);
    const bool pending = response && IsPendingStatus(GetStatus(*ReceivedCommand));
    auto dataset = std::make_unique<TDicomAttributes>();
    try {
        // the reader stops quietly at an element it cannot read (an odd length, a value
        // longer than what is left): a data set not read to its end did not arrive whole
        int64_t readTo = dataStart;
        dataset->OnReadAttribute = [&readTo](TObject*, TDicomAttribute*, int64_t position) {
            readTo = std::max(readTo, position);
        };
        ReadDataPDUData(*dataset, dataStart, bytes, syntax);
        dataset->OnReadAttribute = nullptr;
        // With 1000 bytes received and the last element ending at 600, 600 < 1000 raises; only
        // reaching 1000 counts as whole.
        if (readTo < bytes.Size())
            throw Exception("the data set could not be read past byte " + IntToStr(readTo) + " of " +
                            IntToStr(bytes.Size()));
    } catch (const Exception& e) {
        LastError = e.Message;
        if (!response) {
            // a request still completes, to be answered with a failure
            ReceivedDatasetFailed = true;
            return true;
        }
        // an answer is never dropped without a word
        throw EDicomPduError("The peer's " + CommandName(field) + " carries a data set that does not parse: " +
                             e.Message);
    }
    if (OnDatasetRead) OnDatasetRead(*this, *dataset, bytes.Size());
    // Leaves out the leading command elements, while OnDatasetRead gets the size of the whole
    // part. During that callback LastDatasetBytes still holds the previous value.
    LastDatasetBytes = bytes.Size() - dataStart;
    if (response && !pending) {
        FinalResponseDataset = std::move(dataset);
        return true;
    }
    // The handler takes ownership, and these data sets do not count towards the KeptDatasets
    // limit.
    if (pending && OnPendingDataset) {
        OnPendingDataset(std::move(dataset));
        return false;
    }
    // Tested before adding: with a limit of 500, the 500th is kept and the 501st raises. The data
    // sets of requests count as well.
    if (static_cast<int64_t>(ReceivedDatasets.size()) >= ReceiveLimits().KeptDatasets)
        throw EDicomPduError("The peer sent more than " + IntToStr(ReceiveLimits().KeptDatasets) +
                             " data sets for one request; no more are kept");
    ReceivedDatasets.push_back(std::move(dataset));
    return !pending;
}

// Returns nullptr before any command has come, and for responses and C-CANCEL. C-STORE and C-ECHO
// start with status 0, the others with 0xFF00, which IsPendingStatus counts as pending, so a final
// status has to be set before such a response can end the exchange.
TCommandSet TAssociation::CreateResponseCommand() {
    if (!ReceivedCommand) return nullptr;
    TDicomAttributes& c = *ReceivedCommand;
    const int field = GetCommandField(c);
    // Has to match the switch below: a request added only there is turned away before it reaches
    // its case.
    static const int answered[] = {cfCStoreRQ,       cfCGetRQ, cfCFindRQ, cfCMoveRQ, cfCEchoRQ,   cfServerRQ,
                                   cfNEventReportRQ, cfNGetRQ, cfNSetRQ,  cfNActionRQ, cfNCreateRQ, cfNDeleteRQ};
    if (std::find(std::begin(answered), std::end(answered), field) == std::end(answered)) return nullptr;
    const int id = GetMessageID(c);
    switch (field) {
    case cfCStoreRQ: {
        int sopClass = GetAffectedSOPClassCode(c);
        std::string instance = GetAffectedSOPInstanceUID(c);
        // The UIDs inside the data set take precedence over those of the command, which remain the
        // fallback. front() is the object just received only if ClearReceived ran since the
        // previous request.
        if (!ReceivedDatasets.empty()) {
            TDicomAttributes& d = *ReceivedDatasets.front();
            const std::string classUid = Trim(d.GetString(0x0008, 0x0016));
            const std::string instanceUid = Trim(d.GetString(0x0008, 0x0018));
            if (!classUid.empty()) {
                try {
                    // A class UID that is not in the table raises, and the command's own class is
                    // kept.
                    sopClass = UIDTable().FindByUID(classUid).ID;
                } catch (const Exception&) {
                }
            }
            if (!instanceUid.empty()) instance = instanceUid;
        }
        return BuildCStoreResponse(id, sopClass, instance, 0);
    }
    case cfCGetRQ: return BuildCGetResponse(id, GetAffectedSOPClassCode(c), true, 0xFF00, 0, 0, 0, 0);
    case cfCFindRQ: return BuildCFindResponse(id, GetAffectedSOPClassCode(c), true, 0xFF00);
    case cfCMoveRQ: return BuildCMoveResponse(id, GetAffectedSOPClassCode(c), true, 0xFF00, 0, 0, 0, 0);
    case cfCEchoRQ: return BuildCEchoResponse(id, GetAffectedSOPClassCode(c), 0);
    case cfServerRQ: return BuildServerResponse(id, GetAffectedSOPClassCode(c), true, 0xFF00);
    case cfNEventReportRQ: {
        // An event report names its instance as the affected one.
        const bool requested = c.Find(0x0000, 0x0003) != nullptr;
        return BuildNEventReportResponse(id, requested ? GetRequestedSOPClassCode(c) : GetAffectedSOPClassCode(c),
                                         requested ? GetRequestedSOPInstanceUID(c) : GetAffectedSOPInstanceUID(c),
                                         true, 0xFF00, c.GetInteger(0x0000, 0x1002));
    }
    case cfNGetRQ:
        return BuildNGetResponse(id, GetRequestedSOPClassCode(c), GetRequestedSOPInstanceUID(c), true, 0xFF00);
    case cfNSetRQ:
        return BuildNSetResponse(id, GetRequestedSOPClassCode(c), GetRequestedSOPInstanceUID(c), true, 0xFF00);
    case cfNActionRQ:
        return BuildNActionResponse(id, GetRequestedSOPClassCode(c), GetRequestedSOPInstanceUID(c), true, 0xFF00,
                                    c.GetInteger(0x0000, 0x1008));
    case cfNCreateRQ:
        return BuildNCreateResponse(id, GetAffectedSOPClassCode(c), GetAffectedSOPInstanceUID(c), true, 0xFF00);
    case cfNDeleteRQ:
        return BuildNDeleteResponse(id, GetRequestedSOPClassCode(c), GetRequestedSOPInstanceUID(c), 0xFF00);
    default: return nullptr;
    }
}

} // namespace vistrel
