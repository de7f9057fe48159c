// vistrel-export: the folder exports of the data sets in a folder tree.
//   dicomdir FOLDER OUTDIR [--overwrite]   a file set: OUTDIR/FILEn and OUTDIR/DICOMDIR
//   html FOLDER OUTDIR [--overwrite]       OUTDIR/n.bmp (n.mpg for a multi-frame image)
//                                          and OUTDIR/index.htm, titled with FOLDER's name
// The ".dcm" files under FOLDER (extension in any case) are read as the loader reads
// them: files that are no data set are passed over, presentation states left out, and
// the list sorted in the default stack order. Files already in OUTDIR are replaced only
// with --overwrite (the export's question answered Yes, else No).
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "dicom/client/DicomFolderWalk.h"
#include "dicom/client/PlmDicomConnectionThread.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_PixelEncode.h"
#include "dicom/pictures/DCM_DicomDirExport.h"
#include "dicom/pictures/DCM_HtmlExport.h"
#include "tools/support/AnswerYes.h"
#include "tools/support/ToolMain.h"

using namespace vistrel;
using vistrel::tool::TArguments;

namespace {

const char* const UsageText =
    "usage: vistrel-export dicomdir FOLDER OUTDIR [--overwrite]\n"
    "       vistrel-export html FOLDER OUTDIR [--overwrite]\n"
    "The .dcm files under FOLDER as the loader reads them; files already in OUTDIR are\n"
    "replaced only with --overwrite.\n"
    "Exit codes: 0 done, 1 refused or failed (the reason on stderr), 2 usage error.\n";

// The data sets of the folder tree, as a study table holds them after a folder load.
void LoadFolder(const std::string& folder, TDicomDatasets& datasets) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) throw Exception("Not a folder: " + folder);
    WalkDicomFolder(
        folder,
        [&](const std::string& path) {
            std::unique_ptr<TDicomDataset> dataset = ReadLoaderFile(path, nullptr);
            if (!dataset || !dataset->Attributes) return;
            if (Trim(dataset->Attributes->GetString(0x0008, 0x0060)) == "PR") return;
            // the export names a data set it cannot write by its file
            dataset->FileName = path;
            datasets.Add(std::move(dataset));
        },
        [] { return false; });
    if (datasets.GetCount() == 0) throw Exception("No DICOM data sets in " + folder);
    datasets.SortBy(soInstanceNumber);
}

// The export of words' FOLDER into OUTDIR by save, which is false when No kept what was there.
int Export(std::vector<std::string> words,
           const std::function<bool(TDicomDatasets&, const std::string& folder, const std::string& out)>& save) {
    const TArguments args(std::move(words), {}, {"--overwrite"});
    const auto& names = args.Positional(2);
    TDicomDatasets datasets;
    LoadFolder(names[0], datasets);
    tool::TAnswerYes yes;
    std::optional<TUiServicesScope> answerYes;
    if (args.Has("--overwrite")) answerYes.emplace(yes);
    if (!save(datasets, names[0], names[1])) throw Exception("Not overwritten: " + names[1]);
    return tool::ExitDone;
}

int DicomDir(std::vector<std::string> words) {
    return Export(std::move(words), [](TDicomDatasets& datasets, const std::string&, const std::string& out) {
        return SaveDatasetsAsDicomDir(datasets, out, false);
    });
}

int Html(std::vector<std::string> words) {
    return Export(std::move(words), [](TDicomDatasets& datasets, const std::string& folder, const std::string& out) {
        const std::filesystem::path path = std::filesystem::path(folder).lexically_normal();
        const std::string title = (path.has_filename() ? path : path.parent_path()).filename().string();
        return SaveDatasetsAsHtml(title, datasets, out, false);
    });
}

} // namespace

int main(int argc, char** argv) {
    RegisterDicomImageMaker();
    RegisterPixelEncoder();
    DecodeMessageBox() = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
    return tool::RunTool("vistrel-export", UsageText, argc, argv, {{"dicomdir", DicomDir}, {"html", Html}});
}
