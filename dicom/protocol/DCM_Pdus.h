#pragma once
// The upper-layer PDUs of the association requester: A-ASSOCIATE-RQ, P-DATA-TF,
// A-RELEASE-RQ/RP written; A-ASSOCIATE-AC/RJ, P-DATA-TF, A-RELEASE-RQ/RP and A-ABORT read.
// Every length from the peer is checked against its parent and a cap by PDU kind before
// anything is read or allocated for it. The association drives them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dicom/protocol/DCM_Items.h"
#include "dicom/protocol/DCM_Negotiation.h"
#include "dicom/protocol/DicomIOStream.h"
#include "platform/runtime/Streams.h"

namespace vistrel {

inline constexpr uint8_t ptAssociateRequest = 0x01;
inline constexpr uint8_t ptAssociateAcknowledge = 0x02;
inline constexpr uint8_t ptAssociateReject = 0x03;
inline constexpr uint8_t ptData = 0x04;
inline constexpr uint8_t ptReleaseRequest = 0x05;
inline constexpr uint8_t ptReleaseResponse = 0x06;
inline constexpr uint8_t ptAbort = 0x07;

// The length of the PDUs sent to a peer that accepts at most peerMaximum bytes: 0 (no
// limit) gives 16384, more than 4 MiB gives 4 MiB; 1 to 6 leave no room for a data byte
// and raise, naming the value.
inline constexpr uint32_t LargestSentPdu = uint32_t(4) << 20;
uint32_t SentPduLength(uint32_t peerMaximum);

// The bytes of one DIMSE message part: capacity in multiples of 8192, grown geometrically;
// a size of 0 frees the buffer.
class TPDUStream : public TMemoryStream {
public:
    int64_t Write(const void* buffer, int64_t count) override;
    void SetSize(int64_t newSize) override;
    // Moves the bytes after the first count to the front and shrinks the stream by count;
    // count not below the size empties it.
    virtual void DropFront(int64_t count);
    int ReallocCount() const { return Reallocs; }

protected:
    int64_t RealCapacity(int64_t newCapacity) const override;

private:
    [[noreturn]] void RaiseNoMemory() const;
    mutable int Reallocs = 0;
    mutable int64_t Requested = 0;
};

// P-DATA-TF: the message part in Stream goes out as one PDV per PDU; reading appends the
// PDVs of one PDU to Stream and stops after a last fragment, so that PDVs packed behind
// it are read by ReadPending once the completed part has been handled.
class TAssociateDataPdu {
public:
    // For sending to a peer whose maximum is peerMaximum (through SentPduLength).
    TAssociateDataPdu(uint32_t peerMaximum, uint8_t contextId, uint8_t controlHeader);
    // For reading: PDUs of at most 65536 bytes; set MaxLength to the maximum offered
    // (0: no cap but those of the message parts).
    TAssociateDataPdu() : MaxLength(65536) {}

    TPDUStream Stream;
    uint32_t MaxLength;
    uint8_t PresentationContextId = 0;
    uint8_t MessageControlHeader = 0;
    bool IsCommand = false;
    bool IsLast = false;
    // Called, when set, with the context id of each PDV read, before any of its bytes
    // is kept; it raises to refuse the PDV.
    std::function<void(uint8_t contextId)> OnPdvContext;

    // Sends every byte of Stream, from its start; the stream is left as it was.
    void Write(TDicomIOStream& io) const;
    // The PDU type byte has been read by the caller.
    void Read(TDicomIOStream& io, int pduType);
    // PDVs of the PDU already started wait behind a completed part.
    bool HasPendingPdvs() const { return PduLeft > 0; }
    void ReadPending(TDicomIOStream& io);

private:
    void ReadPdvs(TDicomIOStream& io);
    void Append(TDicomIOStream& io, int64_t count);
    int64_t PduLeft = 0;
    bool InPart = false;
};

class TAssociateRequestPdu {
public:
    // AE titles longer than 16 bytes, or holding a control character or a backslash, raise.
    explicit TAssociateRequestPdu(const TRequest& request);
    int64_t GetLength() const;
    void Write(TDicomIOStream& io) const;

    std::string CalledTitle;
    std::string CallingTitle;
    TApplicationContextItem ApplicationContext;
    std::vector<TPresentationContextItem> PresentationContexts;
    TUserInfoItem UserInfo;
};

class TAssociateAcknowledgePdu {
public:
    // The type byte has been read by the caller.
    void Read(TDicomIOStream& io);
    std::unique_ptr<TAcknowledge> CreateAcknowledge() const;

    std::string CalledTitle;
    std::string CallingTitle;
    TApplicationContextItem ApplicationContext;
    std::vector<TPresentationContextResponseItem> PresentationContexts;
    std::unique_ptr<TUserInfoItem> UserInfo;
};

class TAssociateRejectPdu {
public:
    // The type byte has been read by the caller.
    void Read(TDicomIOStream& io);
    std::unique_ptr<TDicomReject> CreateResponse() const;
    int32_t Result = 0;
    int32_t Source = 0;
    int32_t Reason = 0;
};

class TAbortPdu {
public:
    void Read(TDicomIOStream& io, int pduType);
    std::unique_ptr<TDicomAbort> CreateResponse() const;
    int32_t Source = 0;
    int32_t Reason = 0;
};

class TReleaseRequestPdu {
public:
    void Write(TDicomIOStream& io) const;
    void Read(TDicomIOStream& io, int pduType);
};

class TReleaseResponsePdu {
public:
    void Write(TDicomIOStream& io) const;
    void Read(TDicomIOStream& io, int pduType);
};

} // namespace vistrel
