#pragma once
// TPlmDicomConnection: the library's DICOM service user over one socket and one
// association. It connects, proposes the contexts an operation needs, sends C-ECHO,
// C-FIND, C-MOVE, C-GET, C-STORE and the normalised services, collects the answers, answers
// requests the peer sends back (the C-STORE sub-operations of a C-GET among them), and
// retries a failed connection or send, rotating through its hosts and then asking the user
// (PlmDicomConnectionRetry.cpp).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dicom/protocol/DCM_Association.h"
#include "dicom/client/PlmCustomDicomConnection.h"

namespace vistrel {

// One object received during a C-GET, with the number kept so far.
using TOnCGETProcessEvent = std::function<void(TObject* sender, TDicomAttributes& dataset, int imageCount)>;
// One P-DATA PDU of a message still incomplete during a C-GET.
using TOnPDUProcessEvent = std::function<void(TObject* sender, int pduCount)>;

// A presentation context proposed after those of AbstractSyntaxes, with its own syntaxes.
struct TExtraContext {
    int32_t AbstractSyntax = 0;
    std::vector<int32_t> TransferSyntaxes;
};

// The sub-operation counts of the last received response; -1 where it holds none.
struct TSubOperationCounts {
    int Remaining = -1;
    int Completed = -1;
    int Failed = -1;
    int Warning = -1;
};

class TAssociateFilePdu;
class TUiDialog;

// Runs the retry dialog modally and returns its result.
using TRetryDialogRunner = std::function<int(const std::shared_ptr<TUiDialog>& dialog)>;

class TPlmDicomConnection : public TPlmCustomDicomConnection {
public:
    static constexpr size_t MaxAbstractSyntaxes = 128;

    TPlmDicomConnection();
    // Disconnects (a failure is dropped), then frees the association and the socket.
    ~TPlmDicomConnection() override;

    std::string CallingTitle;
    std::string CalledTitle;
    uint32_t MaxPduSize = 0x100000;
    std::function<void(TObject* sender)> OnConnected;
    std::function<void(TObject* sender)> OnDisConnected;
    TOnCGETProcessEvent OnCGETProcess;
    TOnPDUProcessEvent OnPDUProcess;
    // When set, Find and FindWorklist hand each identifier found to it as it arrives
    // instead of keeping it in ReceivedDatasets.
    std::function<void(std::unique_ptr<TDicomAttributes> identifier)> OnIdentifier;

    int32_t ReceiveTimeout() const { return receiveTimeout_; }
    // Passed on to the association; until set it reads with its own 60000 ms.
    void SetReceiveTimeout(int32_t ms);
    // Called between the waits of a read (the caller's event pump); a request made from
    // inside it is refused.
    void SetPump(std::function<void()> pump);

    // Message ID of the last command built: 1 to 65535, then 1 again.
    int MessageCounter = 0;
    const std::vector<int32_t>& AbstractSyntaxes() const { return abstractSyntaxes_; }
    std::vector<int32_t> TransferSyntaxes;
    std::vector<TExtraContext> ExtraContexts;
    // SOP classes proposed with a role item SCU 0, SCP 1 (the storage classes of a C-GET);
    // emptied with the abstract syntaxes.
    std::vector<int32_t> ScpRoleSyntaxes;

    // Retry state. HostList: "host:port" entries ("[address]:port" for IPv6), filled by
    // the rotation itself when empty; HostIndex: the entry that failed first; NextHostIndex:
    // the next one to try. Without InteractiveRetry every failure gives up at once.
    std::vector<std::string> HostList;
    int32_t HostIndex = -1;
    int32_t NextHostIndex = 0;
    bool InteractiveRetry = true;
    // Unset, the retry dialog runs through Ui().ShowModal in the calling thread, which is
    // then the main thread; a worker's connection sets it to ask the main thread.
    TRetryDialogRunner ShowDialog;

    TQZSockClient& Socket() { return *socket_; }
    TAssociation& Association() { return *association_; }

    void SetHost(const std::string& value) override;
    void SetPort(int value) override;

    // Appended when not yet listed; a 129th code raises.
    void AddAbstractSyntax(int32_t code);
    // Also forgets the extra contexts; raises while associated.
    void ClearAbstractSyntaxes();
    // Verification and the 26 storage classes.
    void AddStorageSyntaxes();
    void OfferUncompressedOnly();
    // Status of the last received command, 0 without one.
    int GetLastStatus();
    // Counts of the last received command (a C-MOVE's or C-GET's final response).
    TSubOperationCounts GetLastSubOperations();
    // The C-STORE sub-operations of the last C-GET answered here with a failure (a data set
    // that did not arrive whole, an object its handler could not keep).
    int RefusedSubOperations = 0;
    // The next Message ID, priority 0; nullptr for a field without a request.
    TCommandSet BuildCommand(int commandField, int32_t sopClass, const std::string& sopInstanceUID);

    // Builds the command and sends it with the identifier (consumed); a failure on the way
    // resets, disconnects and raises.
    bool SendRequest(int commandField, int32_t sopClass, std::unique_ptr<TDicomAttributes> identifier,
                     const std::string& sopInstanceUID = "");
    bool SendRequestKeepIdentifier(int commandField, int32_t sopClass, TDicomAttributes* identifier,
                                   const std::string& sopInstanceUID = "");
    // Status 0, no data set, on the context of the received request.
    bool AnswerReceivedRequest();
    // A C-STORE-RSP with status (0xC000 in place of 0 when the data set did not arrive whole).
    bool AnswerStoreRequest(int status = 0);
    // The association's answer; nullptr when one is already open.
    TDicomResponse* OpenAssociation();
    // The connect step, the association, the send with its retries and the reading of
    // the answer.
    bool SendAndReceive(int32_t abstractCode, TDicomAttributes& command, TDicomAttributes* dataset);
    // The send on a given context id (the print job's); its answer read as by SendAndReceive.
    bool SendOnContext(uint8_t contextId, TDicomAttributes& command, TDicomAttributes* dataset);
    // Answers each request the peer has sent (its data set kept aside), then gives the kept
    // data sets back.
    void AnswerIncomingRequests();

    TReceivedDatasets* ReceivedDatasets() override;
    void ClearReceived() override;
    void Disconnect() override;
    bool Echo() override;
    bool Find(std::unique_ptr<TDicomAttributes> identifier) override;
    bool FindWorklist(std::unique_ptr<TDicomAttributes> identifier) override;
    // C-MOVE to CallingTitle, read to its final response; then answers incoming requests.
    bool Move(std::unique_ptr<TDicomAttributes> identifier) override;
    // C-GET: each object the peer stores back is counted, handed to OnCGETProcess, kept in
    // ReceivedDatasets and then answered (0xA700 when the handler raised: it could not keep
    // it, and it is dropped); the final response's data set (a failed-UID list) stays in
    // Association().FinalResponseDataset. True when the final response arrived.
    bool Get(std::unique_ptr<TDicomAttributes> identifier) override;
    // The same, giving up between sub-operations once stop() holds (the connection is
    // then closed, since the peer still sends).
    bool Get(std::unique_ptr<TDicomAttributes> identifier, const std::function<bool()>& stop);
    // From inside OnCGETProcess: takes that object out of the C-GET's kept objects, so that
    // it does not come back in ReceivedDatasets.
    std::unique_ptr<TDicomAttributes> TakeRetrieved(TDicomAttributes& dataset);
    // The data set stays the caller's.
    bool Store(TDicomAttributes& attributes) override;
    bool NCreate(int sopClass, const std::string& sopInstanceUID, std::unique_ptr<TDicomAttributes> dataset) override;
    bool NSet(int sopClass, const std::string& sopInstanceUID, std::unique_ptr<TDicomAttributes> dataset) override;
    bool NGet(int sopClass, const std::string& sopInstanceUID, std::unique_ptr<TDicomAttributes> dataset) override;
    bool NAction(int sopClass, const std::string& sopInstanceUID, std::unique_ptr<TDicomAttributes> dataset) override;
    bool NDelete(int sopClass, const std::string& sopInstanceUID, std::unique_ptr<TDicomAttributes> dataset) override;
    bool NEventReport(int sopClass, const std::string& sopInstanceUID,
                      std::unique_ptr<TDicomAttributes> dataset) override;
    std::string GetLocalIPAddress() override;
    // The private request (0x0065 on Zarn_Verification, answered by 0x7C38): the answers
    // land in ReceivedDatasets as a C-FIND's do; the request is consumed.
    bool ServerRequest(std::unique_ptr<TDicomAttributes> request) override;
    // The study's files over the file PDU, each into the received-files folder, kept as
    // the source of its data set and deleted with it; the data sets in ReceivedDatasets'
    // place: ReceivedStudyFiles. A UID that is not a UI value is refused
    // before anything is sent.
    bool RetrieveStudyFiles(const std::string& studyUID) override;
    // The data set's identifying groups (0008, 0010, 0018, 0020, 0028) in one item of
    // (2813,0110); withFile attaches its kept source stream, which must not be empty.
    bool StoreFile(TDicomDataset& dataset, bool withFile) override;
    // The connect, associate and retry loop of SendAndReceive around the file PDU;
    // returns once it has been written.
    void SendFilePduWithRetry(TAssociateFilePdu& pdu);
    // The data sets RetrieveStudyFiles received, in their order; the caller may take them.
    // ClearReceived frees them (and so deletes their files).
    std::vector<std::unique_ptr<TDicomDataset>> ReceivedStudyFiles;

    // What the answer to a file-PDU request was.
    enum class TStudyAnswer {
        NotFilePdu,  // another PDU: nothing read, the connection closed
        NoItems,     // a file PDU without a data set or without (2813,0111) items
        Files,       // a file PDU announcing files
    };
    // Where one announced file goes: Stream receives its bytes and is freed once it has
    // arrived; FileName is then read as the data set, kept as its source by that name and
    // deleted with it when DeleteOnFree. No Stream: the item takes no file.
    struct TStudyFile {
        std::unique_ptr<TStream> Stream;
        std::string FileName;
        bool DeleteOnFree = true;
    };
    using TCreateStudyFile = std::function<TStudyFile(TDicomAttributes& item)>;
    using TStudyFileEvent =
        std::function<void(std::unique_ptr<TDicomDataset> dataset, TDicomAttributes& item)>;
    // Sends request as a file PDU and receives the files its answer's (2813,0111) items
    // announce. create makes each item's file; unset, every item takes one, named after
    // studyUID ("T" + 8 characters of it + a counter, in the received-files folder).
    // onSent runs once the request has gone; onItems sees the items before the first file;
    // stop, asked after each file has arrived, answers it with 0 and ends; each data set
    // goes to onFile with its item, or without it to ReceivedStudyFiles. A file shorter
    // than announced is deleted and raises; a file the reader refuses is deleted and
    // skipped; whatever raises before its data set has it, a file is deleted.
    TStudyAnswer ReceiveStudyFiles(std::unique_ptr<TDicomAttributes> request, const std::string& studyUID,
                                   const std::function<bool()>& stop = {},
                                   const std::function<void(TDicomAttribute&)>& onItems = {},
                                   const TStudyFileEvent& onFile = {}, const std::function<void()>& onSent = {},
                                   const TCreateStudyFile& create = {});

    virtual void DoDisconnected();
    virtual void DoConnected();
    // Copies Host and Port to the socket and connects it.
    virtual void Connect();

protected:
    // After a connect failure or the last send: the next host of HostList, or, once every
    // one has been tried, the retry dialog with message. True to try again (Host and Port
    // may have changed); a host entry that cannot be used raises EHostEntryError.
    virtual bool ChooseNextHost(const std::string& message);
    // The SOP class of an operation: its own when no association is open (proposed
    // alone), else the first code of AbstractSyntaxes.
    int32_t OperationClass(int32_t ownClass);
    // The abstract syntax a command on sopClass travels under: its own when proposed,
    // else the first of AbstractSyntaxes (a meta SOP class holding it).
    int32_t ContextClass(int32_t sopClass) const;
    // Reads the answer after a send: true once the exchange is complete.
    bool ReadAnswer();
    // ReceiveData over the PDUs that follow type until the message is complete, aborts
    // and release requests handled.
    void ReceiveUntilComplete(int type, const std::function<void()>& onIncompletePdu = nullptr);

    // Bounds the operation under way: each of its steps (a message sent or received
    // whole, a file received) ends within the association's time-out from the last one,
    // however slowly its bytes come or go.
    class TDeadline {
    public:
        explicit TDeadline(TPlmDicomConnection& connection);
        ~TDeadline();
        TDeadline(const TDeadline&) = delete;
        TDeadline& operator=(const TDeadline&) = delete;

    private:
        TDicomQZSocketStream& Stream;
        bool Owns = false;
    };

    // Refuses a request made while another one waits on this connection; bounds it.
    class TExchange {
    public:
        explicit TExchange(TPlmDicomConnection& connection);
        ~TExchange();
        TExchange(const TExchange&) = delete;
        TExchange& operator=(const TExchange&) = delete;

    private:
        TPlmDicomConnection& Connection;
        TDeadline Deadline;
    };

private:
    // Before an operation changes what the next association proposes.
    void RefuseInsideExchange() const;
    // Connects when the socket is closed; a failure rotates or asks, else gives up.
    void ConnectStep();
    // After a failed send: returns to send again, or gives up.
    void RetryFailedSend(int& attempt);
    // A try again after the retry dialog (or another host) gets the whole time-out anew.
    void RestartDeadline();
    int RunRetryDialog(const std::shared_ptr<TUiDialog>& dialog);
    [[noreturn]] void RaiseAbort();
    [[noreturn]] void RaiseRelease();
    [[noreturn]] void GiveUp();
    void CloseConnection();
    // A-RELEASE-RQ on a sound open association and its answer awaited, then the close;
    // never raises.
    void Release();
    // Proposed by AbstractSyntaxes or an extra context.
    bool Proposed(int32_t code) const;
    bool SendNormalised(int commandField, int sopClass, const std::string& sopInstanceUID,
                        std::unique_ptr<TDicomAttributes> dataset);
    bool FindOn(int32_t informationModel, std::unique_ptr<TDicomAttributes> identifier);
    // Connects and opens the association when none is open; a refusal raises.
    void EnsureAssociation();
    // Before a C-GET: an accepted storage context that the peer lets us take the SCP role on.
    void CheckStorageRoles();
    // Reads on after the first answer of a retrieval until its final response
    // (responseField), answering what the peer requests meanwhile; C-STORE data sets are
    // kept when keepStores, else every request's data set is kept aside. False when
    // stopped.
    bool ReadRetrieval(int responseField, bool keepStores, const std::function<bool()>& stop);

    std::unique_ptr<TQZSockClient> socket_;
    std::unique_ptr<TAssociation> association_;
    std::vector<int32_t> abstractSyntaxes_;
    // The objects of the C-GET being read; they go into ReceivedDatasets at its end.
    TReceivedDatasets retrieved_;
    int32_t receiveTimeout_ = 240000;
    bool inExchange_ = false;
};

} // namespace vistrel
