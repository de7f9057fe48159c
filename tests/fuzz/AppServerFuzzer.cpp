// Feeds arbitrary bytes to the readers of application-server answers and data files: the
// answer is read as a data set, its descriptors become a table, its rows fill it, and the
// table is written back as an answer. Refusals are exceptions; nothing may crash, leak or
// allocate for what the input only declares.
#include <cstddef>
#include <cstdint>

#include "dicom/tables/AppServerRequests.h"
#include "dicom/tables/AppServerRows.h"
#include "platform/runtime/Streams.h"

using namespace vistrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TMemoryStream body;
    body.WriteBuffer(data, static_cast<std::int64_t>(size));
    std::unique_ptr<TDicomAttributes> answer;
    try {
        answer = ReadResponseBody(body);
    } catch (const Exception&) {
        return 0;
    }
    if (!answer) return 0;
    const TTableAnswer table = ReadTableAnswer(*answer);
    TQzmCustomMemTable rows;
    try {
        DefineFields(table.Descriptors, rows.FieldDefs());
        rows.Open();
        ReadRows(*answer, rows);
        TDicomAttributes back;
        AddTable(back, rows, 0, FindSequence(*answer, apptag::ARecord), AddTableAllRows);
        TMemoryStream out;
        WriteRequestBody(back, out);
    } catch (const Exception&) {
    }
    return 0;
}
