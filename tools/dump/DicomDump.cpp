// Prints a DICOM file as read by TDicomDataset::LoadFromFile, in the format of
// tools/support/DatasetDump.h. A read failure prints the library's message on stderr
// (after what was read) and exits 1.
#include <cstdio>
#include <string>

#include "dicom/dataset/DCM_Dataset.h"
#include "tools/support/DatasetDump.h"
#include "tools/support/ToolMain.h"

using namespace vistrel;

int main(int argc, char** argv) {
    if (tool::PrintedHelp("usage: vistrel-dump FILE\n", argc, argv)) return tool::ExitDone;
    if (argc != 2) {
        std::fprintf(stderr, "usage: vistrel-dump FILE\n");
        return 2;
    }
    TDicomDataset dataset;
    std::string error;
    try {
        dataset.LoadFromFile(argv[1]);
    } catch (const std::exception& e) {
        error = e.what();
    }
    std::string out;
    tool::DumpAttributes(*dataset.MetaAttributes, 0, out, stdout);
    tool::DumpAttributes(*dataset.Attributes, 0, out, stdout);
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
