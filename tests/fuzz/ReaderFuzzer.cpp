// Feeds arbitrary bytes to the Part 10 / bare data-set reader: it may refuse
// them with an exception, but must not crash, leak or allocate without bound.
// What it keeps is written back, then decoded and rendered through the export
// path.
#include <cstddef>
#include <cstdint>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_FrameRender.h"
#include "dicom/dataset/DCM_Image.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/runtime/Streams.h"
#include "platform/runtime/SysUtils.h"

namespace {

using namespace vistrel;

// Frames of an honest size: a picture the input claims but cannot hold is the
// decoders' own guard to refuse, and bigger ones would only measure the
// allocator here (libFuzzer's memory limit counts them as failures).
constexpr std::int64_t MaxFrameBytes = std::int64_t(64) << 20;

void DecodeAndRender(TDicomDataset& dataset) {
    TDicomImage* image = dataset.Attributes->ImageData();
    if (!image || image->GetFrameCount() <= 0) return;
    const std::int64_t bytes = std::int64_t(image->Rows) * image->Columns * std::max(image->SamplesPerPixel, 1) *
                               std::max((image->BitsAllocated + 7) / 8, 1);
    if (image->Rows <= 0 || image->Columns <= 0 || bytes > MaxFrameBytes) return;
    // the first and the last frame, so that the time per input stays bounded
    const int last = image->GetFrameCount() - 1;
    for (int index : {0, last}) {
        image->CurrentFrame = index;
        TBitmap bitmap;
        DrawToBitmap(*image, bitmap, true);
        if (last == 0) break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vistrel::RegisterDicomImageMaker();
    // a message box of the decoder is a text nobody reads here
    vistrel::DecodeMessageBox() = [](const std::string&) {};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TMemoryStream stream;
    stream.WriteBuffer(data, static_cast<std::int64_t>(size));
    stream.SetPosition(0);
    TDicomDataset dataset;
    try {
        dataset.LoadFromStream(stream, false, false);
    } catch (const Exception&) {
    }
    // What was read writes back, in its own syntax so that the writer (and not
    // the pixel codecs) is what runs.
    try {
        std::int32_t syntax = tsEL;
        const std::string uid = Trim(dataset.MetaAttributes->GetString(0x0002, 0x0010));
        if (!uid.empty()) syntax = UIDTable().FindTransferSyntaxByUID(uid).ID;
        TMemoryStream out;
        dataset.SaveToStream(out, true, syntax, 100, false, -1);
    } catch (const Exception&) {
    }
    try {
        DecodeAndRender(dataset);
    } catch (const Exception&) {
    }
    return 0;
}
