// The HTML export. Oracles: the page bytes as given, ffprobe reading the movies,
// ImageMagick reading every picture the page references; sources made by pydicom
// (dicomdir_fixtures.py).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <regex>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_FrameRender.h"
#include "dicom/dataset/DCM_ViewState.h"
#include "dicom/pictures/DCM_DicomDirExport.h"
#include "dicom/pictures/DCM_HtmlExport.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "platform/runtime/Exceptions.h"
#include "tests/pictures/ExportTestTools.h"

namespace vistrel {
namespace {

using namespace vistrel::test;

const std::string Convert = "/usr/bin/convert-im6.q16";

std::string Page(const std::string& title, const std::vector<std::string>& images) {
    std::string page = "<html>\n<head>\n<title>" + title + "-PACS</title>\n</head>\n<body>\n";
    for (const std::string& image : images) page += image + "\n";
    return page + "</body>\n</html>\n";
}

const std::string Movie = "<h1><img src=\"1.bmp\" width=\"64\" height=\"32\" border=\"0\" alt=\"\"></h1>";
const std::string Ct = "<h1><img src=\"0.bmp\" width=\"64\" height=\"32\" border=\"0\" alt=\"\"></h1>";

// A CT and a multi-frame US.
std::unique_ptr<TDicomDatasets> CtAndMovie() {
    const std::vector<std::string>& sources = ExportFixtures("fileset");
    if (sources.size() != 6) return std::make_unique<TDicomDatasets>();
    return ListOf({sources[0], sources[5]});
}

// The title is the caller's text: HTML's special characters become entities.
TEST(HtmlExport, PageBytesForEachTitle) {
    auto list = CtAndMovie();
    ASSERT_EQ(list->GetCount(), 2);
    const std::pair<std::string, std::string> titles[] = {
        {"DOE^JANE", "DOE^JANE"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"A & B", "A &amp; B"},
        {"say \"hi\" 'there'", "say &quot;hi&quot; 'there'"},
        {"Jo\xC3\xA3o Concei\xC3\xA7\xC3\xA3o", "Jo\xC3\xA3o Concei\xC3\xA7\xC3\xA3o"},
        {"", ""},
    };
    for (const auto& [title, escaped] : titles) {
        SCOPED_TRACE(title);
        TempFolder dir;
        ASSERT_TRUE(SaveDatasetsAsHtml(title, *list, dir / "html", false));
        EXPECT_EQ(ReadText(dir / "html/index.htm"), Page(escaped, {Movie, Ct}));
        EXPECT_EQ(NamesIn(dir / "html"), (std::set<std::string>{"0.bmp", "1.bmp", "1.mpg", "index.htm"}));
    }
}

// Every picture the page references exists and ImageMagick reads it at the size the
// page gives; ffprobe reads the movie's three frames. The picture shows the frame that
// was current, and the export leaves it current.
TEST(HtmlExport, PicturesAndMovieReadInPeers) {
    auto list = CtAndMovie();
    ASSERT_EQ(list->GetCount(), 2);
    TDicomImage& movie = *list->GetItem(1)->Attributes->ImageData();
    SetCurrentFrame(movie, 1);
    TempFolder dir;
    ASSERT_TRUE(SaveDatasetsAsHtml("T", *list, dir.Path(), false));
    EXPECT_EQ(GetCurrentFrame(movie), 1);
    const std::string page = ReadText(dir / "index.htm");
    const std::regex img("<img src=\"([^\"]+)\" width=\"([0-9]+)\" height=\"([0-9]+)\"");
    int count = 0;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), img); it != std::sregex_iterator(); ++it, ++count) {
        const std::string file = dir / (*it)[1].str();
        CommandResult read = RunCommand(Convert + " " + Quote(file) + " -format '%m %w %h' info: 2>&1");
        EXPECT_EQ(read.Output, "BMP3 " + (*it)[2].str() + " " + (*it)[3].str()) << file;
    }
    EXPECT_EQ(count, 2);
    CommandResult probe = RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                     "stream=codec_name,nb_read_frames -of csv=p=0 " +
                                     Quote(dir / "1.mpg") + " 2>&1");
    EXPECT_EQ(probe.Output, "mpeg1video,3\n");

    // the picture of the multi-frame image is its frame 1
    TBitmap expected;
    ASSERT_TRUE(DrawToBitmap(movie, expected, false));
    TBitmap written;
    written.LoadFromFile(dir / "1.bmp");
    ASSERT_EQ(written.Width(), expected.Width());
    EXPECT_EQ(std::memcmp(written.ScanLine(5), expected.ScanLine(5), size_t(expected.Width()) * 3), 0);
}

TEST(HtmlExport, SelectedOnlyWithNothingSelectedGivesAPageWithoutImages) {
    const std::vector<std::string>& sources = ExportFixtures("fileset");
    ASSERT_EQ(sources.size(), 6u);
    auto list = ListOf({sources[0], sources[3]});
    TempFolder dir;
    ASSERT_TRUE(SaveDatasetsAsHtml("X", *list, dir.Path(), true));
    EXPECT_EQ(ReadText(dir / "index.htm"), Page("X", {}));
    EXPECT_EQ(NamesIn(dir.Path()), std::set<std::string>{"index.htm"});
}

// The question comes once, before anything is written; No keeps every byte.
TEST(HtmlExport, OldPageIsOverwrittenOnlyOnYes) {
    auto list = CtAndMovie();
    ASSERT_EQ(list->GetCount(), 2);
    TempFolder dir;
    WriteText(dir / "index.htm", "old page");
    WriteText(dir / "1.mpg", "old movie");
    EXPECT_FALSE(SaveDatasetsAsHtml("T", *list, dir.Path(), false));  // no services: No
    for (TModalResult answer : {mrNo, mrYes}) {
        TScriptedUiServices ui;
        TUiServicesScope scope(ui);
        ui.MessageAnswers.push_back(answer);
        EXPECT_EQ(SaveDatasetsAsHtml("T", *list, dir.Path(), false), answer == mrYes);
        const std::vector<TUiCall> asked = ui.CallsOf(TUiCallKind::MessageBox);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].Text, "Overwrite file " + dir.Path() + "/index.htm?");
        if (answer == mrNo) {
            EXPECT_EQ(ReadText(dir / "index.htm"), "old page");
            EXPECT_EQ(ReadText(dir / "1.mpg"), "old movie");
            EXPECT_EQ(NamesIn(dir.Path()), (std::set<std::string>{"1.mpg", "index.htm"}));
        }
    }
    EXPECT_EQ(ReadText(dir / "index.htm"), Page("T", {Movie, Ct}));
}

// The names agree with the file-set export's: indices past 9999 are refused.
TEST(HtmlExport, IndicesPast9999AreRefusedBeforeWriting) {
    const std::vector<std::string>& sources = ExportFixtures("icons");
    ASSERT_FALSE(sources.empty());
    for (const auto& [count, written] : {std::pair{10001, false}, std::pair{10000, true}}) {
        SCOPED_TRACE(count);
        auto list = ListWithImageAt(count, count - 1, sources[1]);
        TempFolder dir;
        const std::string out = dir / "out";
        const std::string error = ErrorOf<Exception>([&] { SaveDatasetsAsHtml("T", *list, out, true); });
        if (written) {
            EXPECT_EQ(error, "(no exception)");
            EXPECT_EQ(NamesIn(out), (std::set<std::string>{"9999.bmp", "index.htm"}));
        } else {
            EXPECT_NE(error.find("9999"), std::string::npos) << error;
            EXPECT_FALSE(std::filesystem::exists(out));
        }
    }
}

// A data set without an image, or whose image does not decode: a clear error before
// anything is written, or from the renderer.
TEST(HtmlExport, DataSetWithoutAPictureIsAClearError) {
    auto list = CtAndMovie();
    ASSERT_EQ(list->GetCount(), 2);
    list->Add(std::make_unique<TDicomDataset>());
    TempFolder dir;
    const std::string error = ErrorOf<Exception>([&] { SaveDatasetsAsHtml("T", *list, dir / "out", false); });
    EXPECT_EQ(error, "Data set 2 has no image to export");
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));

    WriteText(dir / "plain", "a file");
    EXPECT_NE(ErrorOf<EFCreateError>([&] { SaveDatasetsAsHtml("T", *CtAndMovie(), dir / "plain/sub", false); })
                  .find("Cannot create folder"),
              std::string::npos);
}

// A data set whose pixels do not decode (pydicom's JPEG-LS file, which the decoder
// refuses) stops either export there: the message names the file being written, the
// source file, its SOP Instance UID and transfer syntax, and what was written before it
// stays. Oracle: pydicom's reading of the source.
TEST(HtmlExport, BothExportsNameTheDataSetThatDoesNotDecode) {
    const std::string refused = PydicomTestFiles() + "MR_small_jpeg_ls_lossless.dcm";
    const std::vector<std::string> facts =
        Lines(RunPython("-", {}, " <<'EOF'\nimport pydicom\nd = pydicom.dcmread('" + refused +
                                     "')\nprint(d.SOPInstanceUID)\nprint(d.file_meta.TransferSyntaxUID)\nEOF")
                  .Output);
    ASSERT_EQ(facts.size(), 2u);
    const struct {
        const char* Name;
        std::function<void(TDicomDatasets&, const std::string&)> Export;
        std::string Written;  // the file the refused data set was to be
        std::string Why;      // before the transfer syntax
        std::set<std::string> Kept;
    } rows[] = {
        {"html", [](TDicomDatasets& list, const std::string& out) { SaveDatasetsAsHtml("T", list, out, false); },
         "0.bmp", "No Image Data or decompress fail", {"1.bmp"}},
        {"dicomdir", [](TDicomDatasets& list, const std::string& out) { SaveDatasetsAsDicomDir(list, out, false); },
         "FILE0", "The frame holds no pixels to write", {"FILE1", "DICOMDIR"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Name);
        auto list = ListOf({refused, PydicomTestFiles() + "CT_small.dcm"});
        ASSERT_EQ(list->GetCount(), 2);
        list->GetItem(0)->FileName = refused;  // as the folder loader of the export tool names it
        TempFolder dir;
        const std::string error = ErrorOf<Exception>([&] { r.Export(*list, dir / "out"); });
        const std::string start = "Cannot write " + r.Written + " from " + refused + " (SOP Instance UID " + facts[0] +
                                  "): " + r.Why + ": its " + facts[1] + " (";
        EXPECT_EQ(error.substr(0, start.size()), start);
        EXPECT_TRUE(error.ends_with(") data did not decode")) << error;
        EXPECT_EQ(NamesIn(dir / "out"), r.Kept);
    }
}

} // namespace
} // namespace vistrel
