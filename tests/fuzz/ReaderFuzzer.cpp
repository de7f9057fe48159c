// Feeds arbitrary bytes to the Part 10 / bare data-set reader: it may refuse
// them with an exception, but must not crash, leak or allocate without bound.
#include <cstddef>
#include <cstdint>

#include "dicom/dataset/DCM_Dataset.h"
#include "platform/runtime/Streams.h"
#include "platform/runtime/SysUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vistrel;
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
    return 0;
}
