// Feeds arbitrary bytes to the table-definition scanner and parser: any text must end in
// a model or in error texts, never in a crash, a hang or a leak. A script that parses
// cleanly is written back and parsed once more.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dicom/tables/PlmSQLData.h"
#include "dicom/tables/PlmSQLParser.h"
#include "dicom/tables/PlmSQLScanner.h"

namespace {

using namespace vistrel;

std::string Written(TPlmSQLData& data) {
    std::string text;
    data.Tables->WriteDefinition("", text);
    data.Tasks->WriteDefinition("", text);
    data.Views->WriteDefinition("", text);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(bytes), size);

    TPlmSQLScanner scanner;
    scanner.Reset(source);
    for (size_t i = 0; i <= size && scanner.NextToken() != tokEOF; ++i) {
        const auto& place = scanner.Current();
        (void)scanner.TokenText(place.Start, place.Length);
    }

    TPlmSQLData data;
    TPlmSQLParser parser;
    parser.SetSQLData(&data);
    parser.SetSource(source);
    parser.Parse();
    if (parser.ErrorCount() == 0 && size > 0) {
        const std::string written = Written(data);
        TPlmSQLData again;
        parser.SetSQLData(&again);
        parser.SetSource(written);
        parser.Parse();
        (void)Written(again);
    }
    return 0;
}
