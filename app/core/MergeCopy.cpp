/*
 * Copies a data set by way of memory: one function writes it to a new stream that the caller owns,
 * the other parses that stream into a table.
 */
#include "app/core/MergeCopy.h"

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {
constexpr int ImplicitVRLittleEndian = 8193;
}

std::unique_ptr<TMemoryStream> MergeCopyStream(TDicomDataset& dataset) {
    auto stream = std::make_unique<TMemoryStream>();
    dataset.SaveToStream(*stream, true, ImplicitVRLittleEndian, 100, false, -1);
    return stream;
}

TDicomDataset* AddMergeCopy(TDicomDatasets& table, TMemoryStream& copy) {
    // The rewind makes the read independent of where writing or an earlier read left the stream,
    // so one copy can be added more than once.
    copy.SetPosition(0);
    return table.AddFromStream(copy);
}

std::string MergeSizeMismatchText(int rows, int columns, int sourceRows, int sourceColumns) {
    return "Atenção !!! \r\rO tamanho da imagem destino (" + IntToStr(rows) + " x " + IntToStr(columns) + ")" +
           " é diferente da imagem origem (" + IntToStr(sourceRows) + " x " + IntToStr(sourceColumns) + ")" +
           "\r\rPor favor, selecione uma imagem com o tamanho compatível.";
}

} // namespace vistrel
