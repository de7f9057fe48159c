/*
 * Holds the bytes of one frame and moves them between a source stream and memory. A deferred frame
 * knows its offset and length; GetData loads it, and Unload returns it to that state. SetData,
 * Unload and the destructor first drop the float values cached under the frame's key, which would
 * otherwise outlive the bytes they were made from.
 */
#include "dicom/dataset/DicomImageData.h"

#include <atomic>

#include "dicom/dataset/DicomFloatSamples.h"

namespace vistrel {

namespace {

uint64_t NextFrameKey() {
    // Atomic, so frames made on different threads still get distinct keys; the first key is 1.
    static std::atomic<uint64_t> last{0};
    return ++last;
}

} // namespace

TDicomImageData::TDicomImageData() : Key(NextFrameKey()) {}

TDicomImageData::TDicomImageData(int transferSyntax, std::vector<uint8_t> data)
    : Data(std::move(data)), Size(static_cast<int64_t>(Data.size())), TransferSyntax(transferSyntax),
      Key(NextFrameKey()) {}

TDicomImageData::~TDicomImageData() { ForgetFloatSamples(); }

void TDicomImageData::ForgetFloatSamples() {
    // Spares frames without cached floats the cache lock.
    if (!FloatSamplesKept) return;
    FloatSamplesKept = false;
    // Qualified because the member of the same name hides the free function.
    vistrel::ForgetFloatSamples(Key);
}

std::unique_ptr<TDicomImageData> TDicomImageData::CreateDeferred(int transferSyntax, int64_t length,
                                                                 TStream& stream) {
    // make_unique cannot reach the private constructor.
    std::unique_ptr<TDicomImageData> frame(new TDicomImageData());
    frame->TransferSyntax = transferSyntax;
    frame->SourceStream = &stream;
    frame->SourceOffset = stream.GetPosition();
    frame->SourceLength = length < 0 ? 0 : length;
    frame->Size = frame->SourceLength;
    frame->Deferred = true;
    stream.Seek(frame->SourceLength, TSeekOrigin::soCurrent);
    return frame;
}

std::unique_ptr<TDicomImageData> TDicomImageData::CreateCopy(TDicomImageData& source) {
    source.GetData();
    // The copy gets its own key and no source stream, so Unload leaves it resident.
    auto copy = std::make_unique<TDicomImageData>(source.TransferSyntax, source.Data);
    copy->Decoded = source.Decoded;
    copy->ColourConverted = source.ColourConverted;
    // a decoded copy is not decoded again, so it keeps the range it was scanned with
    copy->MinValue = source.MinValue;
    copy->MaxValue = source.MaxValue;
    return copy;
}

uint8_t* TDicomImageData::GetData() {
    if (Deferred) {
        if (!SourceStream) return nullptr;
        std::vector<uint8_t> bytes(static_cast<size_t>(SourceLength));
        // The stream's position is put back after the read, so whoever else is using the stream
        // continues where it was.
        int64_t keep = SourceStream->GetPosition();
        SourceStream->SetPosition(SourceOffset);
        int64_t got = SourceStream->Read(bytes.data(), SourceLength);
        SourceStream->SetPosition(keep);
        // On a short read the frame stays deferred with Data untouched, and a later call tries
        // again.
        if (got != SourceLength) return nullptr;
        Data = std::move(bytes);
        Size = SourceLength;
        Deferred = false;
    }
    return Data.data();
}

void TDicomImageData::Unload() {
    // Without a stream the bytes could not be read again, so they are kept.
    if (!SourceStream || Deferred) return;
    ForgetFloatSamples();
    Data.clear();
    // clear alone would keep the capacity allocated.
    Data.shrink_to_fit();
    Size = SourceLength;
    Deferred = true;
    Decoded = false;
}

void TDicomImageData::SetData(std::vector<uint8_t> data) {
    ForgetFloatSamples();
    Data = std::move(data);
    Size = static_cast<int64_t>(Data.size());
    // Otherwise GetData would read the stream and overwrite the new bytes.
    Deferred = false;
}

} // namespace vistrel
