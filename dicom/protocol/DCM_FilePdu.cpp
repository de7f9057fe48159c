/*
 * Sends and receives the private file PDU: a data set followed by whole streams and files. Write
 * checks the sizes, encodes the data set in memory, then sends each item and waits for its
 * acknowledgement. For an answer, Read takes the header and the data set; the caller then
 * alternates ReceiveFile and Acknowledge for each file.
 */
#include "dicom/protocol/DCM_FilePdu.h"

#include <algorithm>

#include "dicom/protocol/DataSetEncoding.h"
#include "dicom/protocol/ReceiveLimits.h"
#include "dicom/dataset/DCM_Stream.h"
#include "dicom/dictionary/DCM_UID.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

constexpr int FullQuality = 100;
constexpr int64_t LargestItem = int64_t(0xFFFFFFFF);

void CheckSendable(int64_t size, const std::string& what) {
    if (size <= 0) throw Exception("The file PDU cannot send " + what + ": it is empty");
    if (size > LargestItem)
        throw Exception("The file PDU cannot send " + what + " of " + IntToStr(size) +
                        " bytes: an item holds at most 4294967295");
}

} // namespace

TAssociateFilePdu::~TAssociateFilePdu() = default;

void TAssociateFilePdu::AddStream(std::unique_ptr<TStream> stream) {
    // The plain pointer is taken first, because stream is null once it has been moved into owned_.
    streams_.push_back(stream.get());
    owned_.push_back(std::move(stream));
}

void TAssociateFilePdu::AddStream(TStream& stream) { streams_.push_back(&stream); }

void TAssociateFilePdu::FreeStreams() {
    // The plain pointers go first, so streams_ never points to a freed stream.
    streams_.clear();
    owned_.clear();
}

std::vector<std::unique_ptr<TStream>> TAssociateFilePdu::ClearStreams() {
    streams_.clear();
    return std::move(owned_);
}

void TAssociateFilePdu::CheckItems() const {
    for (size_t i = 0; i < streams_.size(); ++i)
        CheckSendable(streams_[i]->GetSize(), "stream " + IntToStr(int64_t(i + 1)));
    for (const std::string& name : FileNames) {
        TFileStream file(name, TFileMode::fmOpenRead);
        CheckSendable(file.GetSize(), "the file " + name);
    }
}

bool TAssociateFilePdu::Write(TDicomIOStream& stream) {
    CheckItems();
    TMemoryStream data;
    // Encoded in memory first because the length has to be sent before the bytes.
    if (Dataset) EncodeDataSet(*Dataset, data, tsEL, FullQuality, false);
    // An empty data set is allowed, but CheckSendable would refuse it, so it is called only for
    // one that is too large.
    if (data.GetSize() > LargestItem) CheckSendable(data.GetSize(), "its data set");
    stream.WriteByte(PduType);
    stream.WriteByte(0);
    stream.WriteInt(uint32_t(1 + streams_.size() + FileNames.size()));
    if (data.GetSize() > 0) {
        stream.WriteInt(uint32_t(data.GetSize()));
        stream.Write(data.Memory(), data.GetSize());
    }
    stream.Flush();
    for (TStream* item : streams_) {
        item->SetPosition(0);
        if (!stream.SendStreamWithSize(*item)) throw Exception("The file PDU's streams cannot be sent on this stream");
        if (stream.ReadInt() == 0) return false;
    }
    for (const std::string& name : FileNames) {
        stream.SendFileWithSize(name);
        if (stream.ReadInt() == 0) return false;
    }
    return true;
}

void TAssociateFilePdu::Read(TDicomIOStream& stream, int type) {
    if (type != PduType)
        throw Exception("A file PDU (type 44H) was expected, not a PDU of type " + IntToHex(type, 2) + "H");
    stream.ReadByte();
    ItemCount = stream.ReadInt();
    // A fresh set replaces any earlier one even when ItemCount is 0, so after a normal return
    // Dataset is not null.
    Dataset = std::make_unique<TDicomAttributes>();
    if (ItemCount == 0) return;
    TMemoryStream data;
    // The limit is capped before the cast: 4294967296 would otherwise turn into 0.
    stream.ReceiveStreamWithSize(data, uint32_t(std::min<int64_t>(ReceiveLimits().FilePduDataset, LargestItem)));
    data.SetPosition(0);
    ReadData(*Dataset, 0, data, tsEL, false, false);
}

void TAssociateFilePdu::ReceiveFile(TDicomIOStream& stream, TStream& target) {
    stream.ReceiveStreamWithSize(target, uint32_t(std::min<int64_t>(ReceiveLimits().ReceivedFile, LargestItem)));
}

void TAssociateFilePdu::Acknowledge(TDicomIOStream& stream, bool goOn) {
    stream.WriteInt(goOn ? 1 : 0);
    stream.Flush();
}

} // namespace vistrel
