#pragma once
// One DICOM association from the requester's side over one TCP connection: the request
// and its answer, DIMSE messages (a command set and an optional data set) as P-DATA-TF
// on a negotiated presentation context, the received command and data sets, release
// and abort. The connection owns it and decides the order of the steps; the association
// never retries and never opens the socket.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dicom/protocol/DCM_Connection.h"
#include "dicom/protocol/DCM_DimseCommands.h"
#include "dicom/protocol/DicomIOStream.h"
#include "dicom/dataset/DicomAttributes.h"

namespace vistrel {

class TAssociateFilePdu;
class TAssociation;

// Raised before any byte of a message was written (no usable context, a data set that
// cannot be written): the association is as sound as before.
VISTREL_EXCEPTION(EMessageNotSent, Exception);

// (association, attribute list, position in the received part).
using TAssociationReadEvent = std::function<void(TAssociation& sender, TDicomAttributes& list, int64_t position)>;

class TAssociation : public TObject {
public:
    explicit TAssociation(TQZSockClient& socket);
    ~TAssociation() override;
    TAssociation(const TAssociation&) = delete;
    TAssociation& operator=(const TAssociation&) = delete;

    void SetTimeOut(int32_t ms) { Stream->SetTimeOut(ms); }
    bool IsAssociated() const { return Request && Acknowledge; }
    // ClearReceived, and the request and acknowledge are forgotten; the socket stays.
    void Reset();
    // Frees the received data sets, the command set, the kept final data set and the
    // data PDU in progress.
    void ClearReceived();

    // Keeps request with the kit's implementation identifiers and writes its A-ASSOCIATE-RQ.
    void Associate(std::unique_ptr<TRequest> request);
    // The type of the next PDU; P-DATA-TF (4) without a read while PDVs of a packed
    // PDU wait behind a completed message part.
    int ReadPduType();
    // 2: A-ASSOCIATE-AC, kept as Acknowledge, the write buffer sized to the PDUs the peer
    // accepts (a maximum of 1 to 6 closes the socket and raises); 3: A-ASSOCIATE-RJ;
    // 7: A-ABORT. Returns LastAnswer; any other type changes nothing.
    TDicomResponse* ReadAssociateAnswer(int type);
    std::unique_ptr<TDicomAbort> ReadAbort(int type);
    void WriteReleaseRequest();
    void WriteReleaseResponse();
    void ReadReleaseRequest(int type);
    void ReadReleaseResponse(int type);

    // The first accepted context proposed for a SOP class (or meta SOP class) code.
    uint8_t FindPresentationContext(int32_t abstractCode);
    const TUIDEntry& AcceptedTransferSyntax(uint8_t contextId);

    // Failures while writing do not raise: false with the text in LastError. A context
    // that cannot carry the data set, or a data set that cannot be written, raises
    // EMessageNotSent before anything is written.
    bool SendMessage(uint8_t contextId, TDicomAttributes& command, TDicomAttributes* dataset);
    // Among the accepted contexts of the abstract syntax, the one in the data set's own
    // transfer syntax, else a lossless one; a lossy syntax only for data already in it.
    bool SendMessageBySyntax(int32_t abstractCode, TDicomAttributes& command, TDicomAttributes* dataset);
    bool SendResponse(TDicomAttributes& command, TDicomAttributes* dataset);
    // The caller has read the type byte. Reads one P-DATA PDU and handles each message
    // part it completes; true when the exchange is complete: a command without a data
    // set, a request's data set, or a response that is not pending. A response to no
    // request awaited, to another one, or without a Status, a data set no command
    // announced, and a response's data set that does not parse raise.
    bool ReceiveData(int type);
    // The response to ReceivedCommand; nullptr for a command without one.
    TCommandSet CreateResponseCommand();
    // Writes the private file PDU with its streams; a failure does not raise: false with
    // the text in LastError. A peer that stops the streams (acknowledgement 0) is no failure.
    virtual bool SendFilePdu(TAssociateFilePdu& pdu);

    std::unique_ptr<TDicomQZSocketStream> Stream;
    std::unique_ptr<TRequest> Request;
    std::unique_ptr<TAcknowledge> Acknowledge;
    // The acknowledge, or the reject or abort held in Refusal.
    TDicomResponse* LastAnswer = nullptr;
    std::unique_ptr<TDicomResponse> Refusal;
    std::unique_ptr<TDicomAttributes> ReceivedCommand;
    // The data sets of the pending responses, or of a request.
    std::vector<std::unique_ptr<TDicomAttributes>> ReceivedDatasets;
    // The data set of the last non-pending response (a failure list, an error comment),
    // kept apart from the results.
    std::unique_ptr<TDicomAttributes> FinalResponseDataset;
    // A request whose data set did not parse: complete, to be answered with a failure.
    bool ReceivedDatasetFailed = false;
    // The last command received announced a data set that has not come yet.
    bool AwaitingDataset = false;
    // The request sent whose final response has not come: a response must name its
    // Command Field's answer and its Message ID, and carry a Status.
    struct TAwaited {
        int Field = 0;
        int MessageId = 0;
    };
    std::optional<TAwaited> Awaited;
    std::unique_ptr<TAssociateDataPdu> DataPdu;
    uint8_t LastContextId = 0;
    std::string LastError;
    TAssociationReadEvent OnCommandRead;
    TAssociationReadEvent OnDatasetRead;
    // When set, the data set of each pending response goes to it as it arrives instead of
    // into ReceivedDatasets (where more than ReceiveLimits().KeptDatasets raise).
    std::function<void(std::unique_ptr<TDicomAttributes> dataset)> OnPendingDataset;
    // The encoded size of the last data set received.
    int64_t LastDatasetBytes = 0;

private:
    // One message part encoded, through the pixel-write plan; a failure raises EMessageNotSent.
    std::unique_ptr<TAssociateDataPdu> EncodePart(uint8_t contextId, bool isCommand, int32_t transferSyntax,
                                                  TDicomAttributes& attributes);
    // False with the text in LastError when the write fails.
    bool WritePart(const TAssociateDataPdu& pdu);
    // The data set's own transfer syntax: that of its stored pixel data, 0 without.
    static int32_t OwnTransferSyntax(TDicomAttributes& dataset);
    void CheckPdvContext(uint8_t contextId) const;
    // A response that answers no request awaited, another request, or carries no Status
    // raises; a final one ends the request awaited.
    void CheckReceivedCommand(TDicomAttributes& command);
    bool CompletePart();
    bool CompleteCommandPart();
    bool CompleteDataPart();

    TQZSockClient& Socket;
};

} // namespace vistrel
