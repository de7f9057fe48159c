/*
 * Runs DICOM operations over one socket and one association, each as a command with an optional
 * data set, followed by the reading of its answer. An operation picks its SOP class,
 * SendRequestKeepIdentifier builds the command, and SendAndReceive connects and associates where
 * needed, sends, and goes on to ReadAnswer. One exchange runs at a time, guarded by inExchange_. A
 * failure while an answer is read closes the connection, so that leftover bytes are not taken for
 * the next answer. Received data sets stay with the association until they are cleared or taken
 * out.
 */
#include "dicom/client/PlmDicomConnection.h"

#include <algorithm>
#include <limits>

#include "dicom/dictionary/PlmMsg.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// SOP classes are named by their ID in the UID table, the number Store looks up for a UID string.
constexpr int32_t Verification = 4097;
constexpr int32_t PatientRootFind = 4132;
constexpr int32_t StudyRootFind = 4135;
constexpr int32_t ModalityWorklistFind = 4141;
// Values for (0000,0800): 0x0101 is the standard's mark for no data set, and another value
// announces one.
constexpr int DataSetFollows = 0x0102;
constexpr int NoDataSet = 0x0101;
constexpr int StatusCannotUnderstand = 0xC000;

const char* const ReceiveErrorPrefix = "Enquanto tentava receber os dados, um erro aconteceu: ";

// Verification, then the storage classes, in the order they are proposed.
constexpr int32_t StorageSyntaxes[] = {
    Verification, 4118, 4176, 4177, 4178, 4179, 4180, 4181, 4119, 4120, 4157, 4121, 4122, 4159,
    4123,         4165, 4128, 4129, 4130, 4131, 4161, 4162, 4163, 4164, 4151, 4201, 4172};

std::string Kit(int index) { return std::string(KitMessages[index]); }

} // namespace

// Puts one time limit on a whole operation instead of on each read. An inner TDeadline finds the
// limit already set and leaves it alone, so only the one that set it clears it again. A TimeOut of
// zero or less sets no limit.
TPlmDicomConnection::TDeadline::TDeadline(TPlmDicomConnection& connection)
    : Stream(*connection.association_->Stream) {
    if (Stream.OperationDeadline || Stream.TimeOut <= 0) return;
    Stream.OperationDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Stream.TimeOut);
    Owns = true;
}

TPlmDicomConnection::TDeadline::~TDeadline() {
    if (Owns) Stream.OperationDeadline.reset();
}

// The check sits in the initialiser list, so a refused inner exchange throws before the flag is
// touched. Its destructor then does not run, and the outer exchange stays marked as running.
TPlmDicomConnection::TExchange::TExchange(TPlmDicomConnection& connection)
    : Connection((connection.RefuseInsideExchange(), connection)), Deadline(connection) {
    Connection.inExchange_ = true;
}

void TPlmDicomConnection::RefuseInsideExchange() const {
    if (inExchange_)
        throw Exception("The connection is waiting for the answer to another request; a request made while it "
                        "waits is refused");
}

TPlmDicomConnection::TExchange::~TExchange() { Connection.inExchange_ = false; }

TPlmDicomConnection::TPlmDicomConnection()
    : socket_(std::make_unique<TQZSockClient>()), association_(std::make_unique<TAssociation>(*socket_)) {
    host_ = "127.0.0.1";
    port_ = 104;
    socket_->Host = host_;
    socket_->Port = port_;
    TransferSyntaxes = {tsIL, tsEL, tsEB, tsJL, tsRL, tsJB, tsJP_2_4, tsZLIB, tsPPM, tsBZIP};
}

TPlmDicomConnection::~TPlmDicomConnection() {
    // Disconnect can throw, for instance when an exchange is still running, and an exception must
    // not leave a destructor.
    try {
        Disconnect();
    } catch (...) {
    }
}

void TPlmDicomConnection::SetReceiveTimeout(int32_t ms) {
    receiveTimeout_ = ms;
    association_->SetTimeOut(ms);
}

void TPlmDicomConnection::SetPump(std::function<void()> pump) { association_->Stream->OnPump = std::move(pump); }

void TPlmDicomConnection::SetHost(const std::string& value) {
    host_ = value;
    socket_->Host = value;
}

void TPlmDicomConnection::SetPort(int value) {
    port_ = value;
    socket_->Port = value;
}

void TPlmDicomConnection::AddAbstractSyntax(int32_t code) {
    // A code already listed is accepted before the limit is checked, so repeating one on a full
    // list does not throw.
    if (std::find(abstractSyntaxes_.begin(), abstractSyntaxes_.end(), code) != abstractSyntaxes_.end()) return;
    if (abstractSyntaxes_.size() >= MaxAbstractSyntaxes)
        throw Exception("No room for another abstract syntax: a connection proposes at most " +
                        std::to_string(MaxAbstractSyntaxes));
    abstractSyntaxes_.push_back(code);
}

void TPlmDicomConnection::ClearAbstractSyntaxes() {
    // ContextClass and OperationClass choose from these lists, so they have to keep matching what
    // the open association proposed.
    if (association_->IsAssociated()) throw Exception(Kit(219));
    abstractSyntaxes_.clear();
    ExtraContexts.clear();
    ScpRoleSyntaxes.clear();
}

// Replaces the list, so it throws on an open association as ClearAbstractSyntaxes does.
// Verification ends up in front, which makes it the class that ContextClass falls back on.
void TPlmDicomConnection::AddStorageSyntaxes() {
    ClearAbstractSyntaxes();
    for (int32_t code : StorageSyntaxes) AddAbstractSyntax(code);
}

void TPlmDicomConnection::OfferUncompressedOnly() { TransferSyntaxes = {tsIL, tsEL, tsEB}; }

// The result is 0 for success, but also when no command, or none with a status element, has been
// received.
int TPlmDicomConnection::GetLastStatus() {
    TDicomAttributes* command = association_->ReceivedCommand.get();
    return command && command->Find(0x0000, 0x0900) ? command->GetInteger(0x0000, 0x0900) : 0;
}

TSubOperationCounts TPlmDicomConnection::GetLastSubOperations() {
    TSubOperationCounts counts;
    TDicomAttributes* command = association_->ReceivedCommand.get();
    if (!command) return counts;
    // -1 marks a count the response left out, so that it can be told from a reported 0.
    auto count = [&](uint16_t element) {
        return command->Find(0x0000, element) ? command->GetInteger(0x0000, element) : -1;
    };
    counts.Remaining = count(0x1020);
    counts.Completed = count(0x1021);
    counts.Failed = count(0x1022);
    counts.Warning = count(0x1023);
    return counts;
}

TCommandSet TPlmDicomConnection::BuildCommand(int commandField, int32_t sopClass, const std::string& sopInstanceUID) {
    // Message IDs fit the 16-bit field and skip 0 on wrapping: 65534 is followed by 65535, and
    // that by 1.
    MessageCounter = MessageCounter >= 0xFFFF ? 1 : MessageCounter + 1;
    const int id = MessageCounter;
    switch (commandField) {
    case cfCStoreRQ: return BuildCStoreRequest(id, sopClass, 0, sopInstanceUID, "", 0);
    case cfCGetRQ: return BuildCGetRequest(id, sopClass, 0, CallingTitle);
    case cfCFindRQ: return BuildCFindRequest(id, sopClass, 0);
    case cfCMoveRQ: return BuildCMoveRequest(id, sopClass, 0, CallingTitle);
    case cfCEchoRQ: return BuildCEchoRequest(id, sopClass);
    case cfServerRQ: return BuildServerRequest(id, sopClass, 0);
    case cfNEventReportRQ: return BuildNEventReportRequest(id, sopClass, sopInstanceUID, true, 1);
    case cfNGetRQ: return BuildNGetRequest(id, sopClass, sopInstanceUID);
    case cfNSetRQ: return BuildNSetRequest(id, sopClass, sopInstanceUID);
    case cfNActionRQ: return BuildNActionRequest(id, sopClass, sopInstanceUID, true, 1);
    case cfNCreateRQ: return BuildNCreateRequest(id, sopClass, sopInstanceUID, true);
    case cfNDeleteRQ: return BuildNDeleteRequest(id, sopClass, sopInstanceUID);
    case cfCCancelRQ: return BuildCCancelRequest(id);
    // SendRequestKeepIdentifier raises this null as an error before anything is sent.
    default: return nullptr;
    }
}

// Owns the identifier for the whole exchange, repeated sends included, and frees it on return or
// throw; the function it calls only borrows it.
bool TPlmDicomConnection::SendRequest(int commandField, int32_t sopClass,
                                      std::unique_ptr<TDicomAttributes> identifier,
                                      const std::string& sopInstanceUID) {
    return SendRequestKeepIdentifier(commandField, sopClass, identifier.get(), sopInstanceUID);
}

bool TPlmDicomConnection::SendRequestKeepIdentifier(int commandField, int32_t sopClass,
                                                    TDicomAttributes* identifier,
                                                    const std::string& sopInstanceUID) {
    TExchange exchange(*this);
    try {
        TCommandSet command = BuildCommand(commandField, sopClass, sopInstanceUID);
        if (!command) throw Exception("NoDicomCommandDefine");
        // Set from the identifier actually passed, whatever the builder put there. A wrong value
        // would leave the peer waiting for a data set that never comes, or not expecting one that
        // does.
        command->SetInteger(0x0000, 0x0800, identifier ? DataSetFollows : NoDataSet);
        return SendAndReceive(ContextClass(sopClass), *command, identifier);
    } catch (const EMessageNotSent& e) {
        // nothing went out: the association is ended as a sound one, and the reason is the refusal's own
        Release();
        throw Exception(e.Message);
    } catch (const std::exception& e) {
        // The stream may have stopped in the middle of an answer, so the association is dropped
        // without a release handshake.
        CloseConnection();
        throw Exception(ReceiveErrorPrefix + std::string(e.what()));
    }
}

bool TPlmDicomConnection::AnswerReceivedRequest() {
    TCommandSet response = association_->CreateResponseCommand();
    if (!response) return false;
    // a request whose data set did not arrive whole is not taken
    response->SetInteger(0x0000, 0x0900, association_->ReceivedDatasetFailed ? StatusCannotUnderstand : 0);
    response->SetInteger(0x0000, 0x0800, NoDataSet);
    return association_->SendResponse(*response, nullptr);
}

bool TPlmDicomConnection::AnswerStoreRequest(int status) {
    TCommandSet response = association_->CreateResponseCommand();
    if (!response) return false;
    // Only a success is turned into a failure here: a status of 0 becomes 0xC000 when the data set
    // did not arrive whole, while a failure chosen by the caller goes out unchanged.
    if (status == 0 && association_->ReceivedDatasetFailed) status = StatusCannotUnderstand;
    response->SetInteger(0x0000, 0x0900, status);
    response->SetInteger(0x0000, 0x0800, NoDataSet);
    response->Delete(0x0000, 0x1000);
    return association_->SendResponse(*response, nullptr);
}

// Negotiates an association and returns the peer's answer, which can be a rejection or an abort as
// well as an acceptance; the caller has to tell them apart. Null means that an association was
// already open and nothing was sent.
TDicomResponse* TPlmDicomConnection::OpenAssociation() {
    if (association_->IsAssociated()) return nullptr;
    association_->Reset();
    auto request = std::make_unique<TRequest>();
    request->CalledTitle = CalledTitle;
    request->CallingTitle = CallingTitle;
    request->MaxPduSize = MaxPduSize;
    // Each class is offered with the full TransferSyntaxes list. An extra context for the same
    // class is a second offer with a list of its own, and the peer answers each separately.
    for (int32_t code : abstractSyntaxes_) request->AddPresentationContext(code, TransferSyntaxes);
    for (const TExtraContext& extra : ExtraContexts)
        request->AddPresentationContext(extra.AbstractSyntax, extra.TransferSyntaxes);
    if (request->PresentationContexts.empty()) throw Exception("No PresentationContext!");
    for (TRoleEntry& role : request->Roles) {
        // For a class in ScpRoleSyntaxes this side asks for the provider role instead of the user
        // role, which a C-GET needs so that the peer can send objects back on the same
        // association.
        if (role.SopClass.Get() && std::find(ScpRoleSyntaxes.begin(), ScpRoleSyntaxes.end(), role.SopClass->ID) !=
                                       ScpRoleSyntaxes.end()) {
            role.ScuRole = 0;
            role.ScpRole = 1;
        }
    }
    association_->ClearReceived();
    association_->Associate(std::move(request));
    const int type = association_->ReadPduType();
    if (type == ptAssociateAcknowledge || type == ptAssociateReject || type == ptAbort)
        return association_->ReadAssociateAnswer(type);
    throw Exception("No DicomResponse To receive!");
}

// Sends on the open association, or sets one up first, and goes round again when the send fails.
// The connection is closed after a failure, so the next round passes through EnsureAssociation.
// The loop ends only when a send succeeds or something throws.
bool TPlmDicomConnection::SendAndReceive(int32_t abstractCode, TDicomAttributes& command,
                                         TDicomAttributes* dataset) {
    int attempt = 0;
    for (;;) {
        // Answers left by the previous operation must not be counted to this one; on the other
        // path OpenAssociation clears them.
        if (socket_->Connected() && association_->IsAssociated())
            association_->ClearReceived();
        else
            EnsureAssociation();
        if (association_->SendMessageBySyntax(abstractCode, command, dataset)) return ReadAnswer();
        CloseConnection();
        RetryFailedSend(attempt);
    }
}

void TPlmDicomConnection::EnsureAssociation() {
    ConnectStep();
    if (association_->IsAssociated()) return;
    TDicomResponse* answer = OpenAssociation();
    // A rejection or an abort comes back as an ordinary answer object, so it is turned into an
    // exception here. A null answer fails both casts and passes.
    if (dynamic_cast<TDicomReject*>(answer) || dynamic_cast<TDicomAbort*>(answer))
        throw Exception(Kit(218) + "(" + host_ + ":" + std::to_string(port_) + ")" + answer->GetText());
}

// Sends on the presentation context the caller names, without the class fallback of ContextClass
// and without the repeated sends of SendAndReceive: a failed send is raised at once.
bool TPlmDicomConnection::SendOnContext(uint8_t contextId, TDicomAttributes& command, TDicomAttributes* dataset) {
    TExchange exchange(*this);
    if (!socket_->Connected()) Connect();
    if (!association_->IsAssociated()) OpenAssociation();
    association_->ClearReceived();
    bool sent = false;
    try {
        sent = association_->SendMessage(contextId, command, dataset);
    } catch (const EMessageNotSent&) {
        Release();
        throw;
    }
    if (!sent) {
        // Copied first, because CloseConnection resets the association that holds the text.
        const std::string error = association_->LastError;
        CloseConnection();
        throw Exception(error);
    }
    try {
        return ReadAnswer();
    } catch (...) {
        // an answer refused halfway leaves bytes that would be taken for the next one
        CloseConnection();
        throw;
    }
}

// True means that a whole message arrived, not that the peer reported success; GetLastStatus tells
// that. Aborts and release requests are let through, so that ReceiveUntilComplete raises them with
// their own messages.
bool TPlmDicomConnection::ReadAnswer() {
    const int type = association_->ReadPduType();
    if (type != ptData && type != ptAbort && type != ptReleaseRequest) {
        // its unread bytes would be taken for the next answer
        CloseConnection();
        return false;
    }
    ReceiveUntilComplete(type);
    return true;
}

// Reads PDUs until ReceiveData reports the message complete. The type is tested on every pass
// because an abort or a release can come between two data PDUs. For a message in two PDUs,
// ReceiveData returns false and then true, so onIncompletePdu runs once and one further type is
// read.
void TPlmDicomConnection::ReceiveUntilComplete(int type, const std::function<void()>& onIncompletePdu) {
    for (;;) {
        if (type == ptAbort) RaiseAbort();
        if (type == ptReleaseRequest) RaiseRelease();
        if (association_->ReceiveData(type)) return;
        if (onIncompletePdu) onIncompletePdu();
        type = association_->ReadPduType();
    }
}

// Answers the requests a peer sends on this association. Each data set is set aside before its
// answer goes out, so that the list shows whether the next message brought another. After each
// answer one more message is awaited, and the loop ends when the list is empty and no failure is
// flagged. The data sets then go back in order of arrival: A, then B, ends as A, B. If a read
// throws, those set aside are freed.
void TPlmDicomConnection::AnswerIncomingRequests() {
    TReceivedDatasets kept;
    TReceivedDatasets& received = association_->ReceivedDatasets;
    // a request whose data set did not parse is answered too, with a failure
    while (!received.empty() || association_->ReceivedDatasetFailed) {
        if (!received.empty()) {
            kept.push_back(std::move(received.front()));
            received.erase(received.begin());
        }
        AnswerReceivedRequest();
        // Cleared here so that one failed data set is answered once and does not keep the loop
        // going.
        association_->ReceivedDatasetFailed = false;
        const int type = association_->ReadPduType();
        if (type != ptData && type != ptAbort && type != ptReleaseRequest) throw Exception(Kit(212));
        ReceiveUntilComplete(type);
    }
    for (auto& dataset : kept) received.push_back(std::move(dataset));
}

void TPlmDicomConnection::RaiseAbort() {
    // The text is copied before CloseConnection resets the association.
    const std::string text = association_->ReadAbort(ptAbort)->GetText();
    CloseConnection();
    throw Exception(Kit(214) + text);
}

// Confirms the release before closing, as the protocol requires, and then raises an error, because
// the operation that was waiting has had no complete answer.
void TPlmDicomConnection::RaiseRelease() {
    association_->ReadReleaseRequest(ptReleaseRequest);
    association_->WriteReleaseResponse();
    CloseConnection();
    throw Exception(Kit(213));
}

void TPlmDicomConnection::GiveUp() { throw Exception(Kit(217)); }

// Ends the connection at once, without telling the peer through a release. Received data sets are
// dropped too, so whoever needs them has to take them out first; ReceivedStudyFiles is left as it
// is.
void TPlmDicomConnection::CloseConnection() {
    association_->ClearReceived();
    association_->Reset();
    socket_->Close();
}

TReceivedDatasets* TPlmDicomConnection::ReceivedDatasets() { return &association_->ReceivedDatasets; }

void TPlmDicomConnection::ClearReceived() {
    association_->ClearReceived();
    // they stand in the received list's place
    ReceivedStudyFiles.clear();
}

// Does the release handshake when there is an association to release, and closes even if the peer
// does not answer. It takes no TExchange, because SendRequestKeepIdentifier and SendOnContext call
// it inside theirs; Disconnect is the guarded way in.
void TPlmDicomConnection::Release() {
    try {
        if (association_->IsAssociated() && socket_->Connected()) {
            association_->WriteReleaseRequest();
            const int type = association_->ReadPduType();
            if (type == ptReleaseResponse) association_->ReadReleaseResponse(type);
        }
    } catch (const Exception&) {
        // the peer closed or did not answer: the connection goes anyway
    }
    CloseConnection();
}

void TPlmDicomConnection::Disconnect() {
    TExchange exchange(*this);
    Release();
}

// Looks at what this side offers, not at what the peer accepted.
bool TPlmDicomConnection::Proposed(int32_t code) const {
    return std::find(abstractSyntaxes_.begin(), abstractSyntaxes_.end(), code) != abstractSyntaxes_.end() ||
           std::any_of(ExtraContexts.begin(), ExtraContexts.end(),
                       [&](const TExtraContext& extra) { return extra.AbstractSyntax == code; });
}

// Chooses the class whose context carries a request. A class that was not proposed travels on the
// first one in the list: after AddStorageSyntaxes a request for 4135 goes out on 4097. With an
// empty list the class itself is kept.
int32_t TPlmDicomConnection::ContextClass(int32_t sopClass) const {
    return Proposed(sopClass) || abstractSyntaxes_.empty() ? sopClass : abstractSyntaxes_.front();
}

// Chooses the class for Echo and the find operations. On an open association it is the first
// proposed class, whatever ownClass is. Otherwise the list is replaced by ownClass alone, and
// extra contexts and role entries go with it, so contexts prepared by hand survive only if the
// association is opened first.
int32_t TPlmDicomConnection::OperationClass(int32_t ownClass) {
    // Checked before the lists change; SendRequest would refuse too, but only afterwards.
    RefuseInsideExchange();
    if (association_->IsAssociated()) {
        if (abstractSyntaxes_.empty()) throw Exception("No PresentationContext!");
        return abstractSyntaxes_.front();
    }
    ClearAbstractSyntaxes();
    AddAbstractSyntax(ownClass);
    return ownClass;
}

bool TPlmDicomConnection::Echo() {
    // Spans both exchanges below, whose own deadlines find this one set and do not restart the
    // clock.
    TDeadline deadline(*this);
    const bool result = SendRequest(cfCEchoRQ, OperationClass(Verification), nullptr);
    // The exchange inside SendRequest has ended, so the answering that follows needs its own.
    TExchange exchange(*this);
    try {
        AnswerIncomingRequests();
    } catch (const std::exception& e) {
        // unread bytes of the peer would be taken for the next answer
        CloseConnection();
        throw Exception(ReceiveErrorPrefix + std::string(e.what()));
    }
    return result;
}

bool TPlmDicomConnection::FindOn(int32_t informationModel, std::unique_ptr<TDicomAttributes> identifier) {
    const int32_t sopClass = OperationClass(informationModel);
    // Takes the callback away however the request ends, by return or by throw, so that a later
    // operation does not deliver to OnIdentifier.
    struct THandOver {
        TAssociation& Association;
        ~THandOver() { Association.OnPendingDataset = nullptr; }
    } handOver{*association_};
    association_->OnPendingDataset = OnIdentifier;
    return SendRequest(cfCFindRQ, sopClass, std::move(identifier));
}

bool TPlmDicomConnection::Find(std::unique_ptr<TDicomAttributes> identifier) {
    // Case and surrounding spaces do not count, so " patient " selects the patient root. Another
    // level, or a null identifier, selects the study root. It is worked out before the identifier
    // is moved away.
    const bool patient = identifier && UpperCase(Trim(identifier->GetString(0x0008, 0x0052))) == "PATIENT";
    return FindOn(patient ? PatientRootFind : StudyRootFind, std::move(identifier));
}

bool TPlmDicomConnection::FindWorklist(std::unique_ptr<TDicomAttributes> identifier) {
    return FindOn(ModalityWorklistFind, std::move(identifier));
}

// Takes the class and instance from the data set itself and lets the caller keep it. The checks
// come before the connection is touched, so a refused object leaves an open association as it was.
bool TPlmDicomConnection::Store(TDicomAttributes& attributes) {
    RefuseInsideExchange();
    const std::string classUid = Trim(attributes.GetString(0x0008, 0x0016));
    const std::string instanceUid = Trim(attributes.GetString(0x0008, 0x0018));
    if (classUid.empty()) throw Exception("Store: the data set has no SOP Class UID (0008,0016)");
    if (instanceUid.empty()) throw Exception("Store: the data set has no SOP Instance UID (0008,0018)");
    const TUIDEntry* entry = nullptr;
    try {
        // If the lookup throws, entry stays null and is refused below together with entries that
        // are not SOP classes.
        entry = &UIDTable().FindByUID(classUid);
    } catch (const Exception&) {
    }
    if (!entry || entry->Kind != ukSOPClass)
        throw Exception("Store: the SOP Class UID " + classUid + " is not a SOP class this library knows");
    const int32_t sopClass = entry->ID;
    // an object goes out only on a context of its own class: another class needs an
    // association that proposes it
    if (association_->IsAssociated() && !Proposed(sopClass)) Release();
    if (!association_->IsAssociated()) {
        ClearAbstractSyntaxes();
        AddAbstractSyntax(sopClass);
        // the uncompressed syntaxes alone, so that a peer preferring a lossy one still
        // leaves a context the data set goes out on without loss
        ExtraContexts.push_back({sopClass, {tsIL, tsEL, tsEB}});
    }
    return SendRequestKeepIdentifier(cfCStoreRQ, sopClass, &attributes, instanceUid);
}

// Shared by the N- operations. Unlike Store it prepares no contexts: a class that was not proposed
// goes out on the first one in the list, and with nothing listed OpenAssociation refuses.
bool TPlmDicomConnection::SendNormalised(int commandField, int sopClass, const std::string& sopInstanceUID,
                                         std::unique_ptr<TDicomAttributes> dataset) {
    const bool result = SendRequest(commandField, sopClass, std::move(dataset), sopInstanceUID);
    // the final response's data set is the answer here (the attributes an N-GET asked for)
    if (association_->FinalResponseDataset)
        association_->ReceivedDatasets.push_back(std::move(association_->FinalResponseDataset));
    return result;
}

bool TPlmDicomConnection::NCreate(int sopClass, const std::string& uid, std::unique_ptr<TDicomAttributes> dataset) {
    return SendNormalised(cfNCreateRQ, sopClass, uid, std::move(dataset));
}
bool TPlmDicomConnection::NSet(int sopClass, const std::string& uid, std::unique_ptr<TDicomAttributes> dataset) {
    return SendNormalised(cfNSetRQ, sopClass, uid, std::move(dataset));
}
bool TPlmDicomConnection::NGet(int sopClass, const std::string& uid, std::unique_ptr<TDicomAttributes> dataset) {
    return SendNormalised(cfNGetRQ, sopClass, uid, std::move(dataset));
}
bool TPlmDicomConnection::NAction(int sopClass, const std::string& uid, std::unique_ptr<TDicomAttributes> dataset) {
    return SendNormalised(cfNActionRQ, sopClass, uid, std::move(dataset));
}
bool TPlmDicomConnection::NDelete(int sopClass, const std::string& uid, std::unique_ptr<TDicomAttributes> dataset) {
    return SendNormalised(cfNDeleteRQ, sopClass, uid, std::move(dataset));
}
bool TPlmDicomConnection::NEventReport(int sopClass, const std::string& uid,
                                       std::unique_ptr<TDicomAttributes> dataset) {
    return SendNormalised(cfNEventReportRQ, sopClass, uid, std::move(dataset));
}

std::string TPlmDicomConnection::GetLocalIPAddress() { return socket_->LocalAddress(); }

void TPlmDicomConnection::DoDisconnected() {
    // The handler runs before the reset, so it still finds the association's state.
    if (OnDisConnected) OnDisConnected(this);
    association_->Reset();
}

void TPlmDicomConnection::DoConnected() {
    if (OnConnected) OnConnected(this);
}

void TPlmDicomConnection::Connect() {
    // Copied again because a derived class can change host_ and port_ without going through the
    // setters.
    socket_->Host = host_;
    socket_->Port = port_;
    socket_->Connect();
    // Asks for the largest size an int can hold; the operating system decides how much it grants.
    socket_->SetSendBufferSize(std::numeric_limits<int>::max());
}

} // namespace vistrel
