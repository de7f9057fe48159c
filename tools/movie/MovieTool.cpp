// vistrel-movie: the movie exports of a DICOM file's image.
//   mpeg FILE.dcm OUT.mpg [--quant N]   every frame, rendered with its overlay texts, as
//                                       an MPEG-1 stream of 25 frames per second at the
//                                       quantiser scale N (default the export's, 1)
#include <cstdio>
#include <string>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/pictures/DCM_MpegWrite.h"
#include "tools/support/ToolMain.h"

using namespace vistrel;
using vistrel::tool::TArguments;

namespace {

const char* const UsageText =
    "usage: vistrel-movie mpeg FILE.dcm OUT.mpg [--quant N]\n"
    "Exit codes: 0 done, 1 refused or failed (the reason on stderr), 2 usage error.\n";

int Mpeg(std::vector<std::string> words) {
    const TArguments args(std::move(words), {"--quant"});
    const auto& names = args.Positional(2);
    const int quant = args.Has("--quant") ? TArguments::Integer(args.Value("--quant"), "--quant")
                                          : DefaultMpegQuantiserScale;
    TDicomDataset dataset;
    if (!dataset.LoadFromFile(names[0])) throw Exception("Not a DICOM file: " + names[0]);
    SaveImageAsMpeg(*dataset.Attributes, names[1], quant);
    return tool::ExitDone;
}

} // namespace

int main(int argc, char** argv) {
    RegisterDicomImageMaker();
    DecodeMessageBox() = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
    return tool::RunTool("vistrel-movie", UsageText, argc, argv, {{"mpeg", Mpeg}});
}
