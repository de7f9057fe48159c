// Feeds arbitrary bytes to the Part 10 / bare data-set reader: it may refuse
// them with an exception, but must not crash, leak or allocate without bound.
#include <cstddef>
#include <cstdint>

#include "dicom/dataset/DCM_Dataset.h"
#include "platform/runtime/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vistrel::TMemoryStream stream;
    stream.WriteBuffer(data, static_cast<std::int64_t>(size));
    stream.SetPosition(0);
    vistrel::TDicomDataset dataset;
    try {
        dataset.LoadFromStream(stream, false, false);
    } catch (const vistrel::Exception&) {
    }
    // Writing back what was read must work on every list the reader produced.
    try {
        vistrel::TMemoryStream out;
        dataset.SaveToStream(out, true, vistrel::tsEL, 100, false, -1);
    } catch (const vistrel::Exception&) {
    }
    return 0;
}
