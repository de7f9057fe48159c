#pragma once
// TAssociateFilePdu: the private PDU of type 0x44 between the network client and the
// maker's application server. It carries a request or answer data set (bare Explicit VR
// Little Endian) followed by whole streams, each with a 4-byte length and acknowledged by
// the peer one by one. The association writes it (TAssociation::SendFilePdu); the files of
// an answer are taken one by one with ReceiveFile.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dicom/protocol/DicomIOStream.h"
#include "dicom/dataset/DicomAttributes.h"

namespace vistrel {

class TAssociateFilePdu {
public:
    static constexpr uint8_t PduType = 0x44;

    TAssociateFilePdu() = default;
    ~TAssociateFilePdu();
    TAssociateFilePdu(const TAssociateFilePdu&) = delete;
    TAssociateFilePdu& operator=(const TAssociateFilePdu&) = delete;

    void SetDataset(std::unique_ptr<TDicomAttributes> attributes) { Dataset = std::move(attributes); }
    // Owned: freed with the PDU unless cleared first.
    void AddStream(std::unique_ptr<TStream> stream);
    // Not owned: the caller's stream, forgotten by ClearStreams.
    void AddStream(TStream& stream);
    void FreeStreams();
    // Forgets the streams; those it owned are handed back.
    std::vector<std::unique_ptr<TStream>> ClearStreams();

    // Raises before anything is sent when a stream or file is empty or larger than 4 GiB
    // - 1 (its size could not be sent, or nothing would follow it).
    void CheckItems() const;
    // CheckItems; then type, reserved byte, item count (1 + streams + files), the data set with its length
    // (none for an empty one), then each stream and each named file with its size, an
    // acknowledgement read after each: at 0 nothing more is sent. False when the peer
    // stopped the sending.
    bool Write(TDicomIOStream& stream);
    // The answer after its type byte (type, which must be 0x44): reserved byte, ItemCount
    // and, when it is above 0, the data set with its length (at most
    // ReceiveLimits().FilePduDataset) into Dataset.
    void Read(TDicomIOStream& stream, int type);
    // One file of an answer: its 4-byte length (at most ReceiveLimits().ReceivedFile),
    // then its bytes, streamed into target.
    static void ReceiveFile(TDicomIOStream& stream, TStream& target);
    // The 4-byte acknowledgement of a received file: 1 to go on (flushed), 0 to stop.
    static void Acknowledge(TDicomIOStream& stream, bool goOn);

    std::unique_ptr<TDicomAttributes> Dataset;
    std::vector<std::string> FileNames;
    uint32_t ItemCount = 0;

private:
    std::vector<TStream*> streams_;
    std::vector<std::unique_ptr<TStream>> owned_;
};

} // namespace vistrel
