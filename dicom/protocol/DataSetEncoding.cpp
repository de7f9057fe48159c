#include "dicom/protocol/DataSetEncoding.h"

#include "dicom/dataset/DCM_Stream.h"

namespace vistrel {

void EncodeDataSet(TDicomAttributes& data, TStream& out, int32_t transferSyntax, int quality, bool withGroupLengths) {
    const TPixelWritePreparer& prepare = PixelWritePreparer();
    // the plan's attributes hold while the data set is written, and go back after it
    const std::unique_ptr<TPixelWriteScope> plan = prepare ? prepare(data, transferSyntax, quality, -1) : nullptr;
    if (withGroupLengths) SetGroupLengths(data, transferSyntax);
    WriteToStream(data, out, transferSyntax, quality, false, -1);
}

} // namespace vistrel
