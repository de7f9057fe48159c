// vistrel-movie: the movie exports of a DICOM file's image.
//   mpeg FILE.dcm OUT.mpg [--quant N]   every frame, rendered with its overlay texts, as
//                                       an MPEG-1 stream of 25 frames per second at the
//                                       quantiser scale N (default the export's, 1)
//   avi FILE.dcm OUT.avi [--width W --height H] [--overwrite]
//                                       every frame, rendered with its overlay texts, in
//                                       a frame of W x H rounded up to 16 (default the
//                                       image's columns and rows), Microsoft Video 1 at
//                                       25 frames per second; an existing OUT is replaced
//                                       only with --overwrite (the export's question
//                                       answered Yes, else No)
#include <cstdio>
#include <optional>
#include <string>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/pictures/DCM_MpegWrite.h"
#include "dicom/pictures/Dicom2AVIStatus.h"
#include "tools/support/AnswerYes.h"
#include "tools/support/ToolMain.h"

using namespace vistrel;
using vistrel::tool::TArguments;

namespace {

const char* const UsageText =
    "usage: vistrel-movie mpeg FILE.dcm OUT.mpg [--quant N]\n"
    "       vistrel-movie avi FILE.dcm OUT.avi [--width W --height H] [--overwrite]\n"
    "Exit codes: 0 done, 1 refused or failed (the reason on stderr), 2 usage error.\n";

void LoadDataset(TDicomDataset& dataset, const std::string& fileName) {
    if (!dataset.LoadFromFile(fileName)) throw Exception("Not a DICOM file: " + fileName);
}

int Mpeg(std::vector<std::string> words) {
    const TArguments args(std::move(words), {"--quant"});
    const auto& names = args.Positional(2);
    const int quant = args.Has("--quant") ? TArguments::Integer(args.Value("--quant"), "--quant")
                                          : DefaultMpegQuantiserScale;
    TDicomDataset dataset;
    LoadDataset(dataset, names[0]);
    SaveImageAsMpeg(*dataset.Attributes, names[1], quant);
    return tool::ExitDone;
}

int Avi(std::vector<std::string> words) {
    const TArguments args(std::move(words), {"--width", "--height"}, {"--overwrite"});
    const auto& names = args.Positional(2);
    auto side = [&](const char* option) { return TArguments::Integer(args.Value(option), option); };
    int width = args.Has("--width") ? side("--width") : 0;
    int height = args.Has("--height") ? side("--height") : 0;
    TDicomDataset dataset;
    LoadDataset(dataset, names[0]);
    // the size edits start with the image's columns and rows (the window's 320 x 200 without one)
    const TDicomImage* image = dataset.Attributes->ImageData();
    if (!args.Has("--width")) width = image ? image->Columns : 320;
    if (!args.Has("--height")) height = image ? image->Rows : 200;
    tool::TAnswerYes yes;
    std::optional<TUiServicesScope> answerYes;
    if (args.Has("--overwrite")) answerYes.emplace(yes);
    if (!SaveImageAsAvi(*dataset.Attributes, names[1], width, height))
        throw Exception("Not overwritten: " + names[1]);
    return tool::ExitDone;
}

} // namespace

int main(int argc, char** argv) {
    RegisterDicomImageMaker();
    DecodeMessageBox() = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
    return tool::RunTool("vistrel-movie", UsageText, argc, argv, {{"mpeg", Mpeg}, {"avi", Avi}});
}
