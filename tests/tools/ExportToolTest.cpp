// vistrel-export over a folder tree of the file-set fixtures, the files spread over
// subfolders with extensions in either case, beside what a folder load passes over (a
// .dcm file that is no data set, a presentation state, a data set under another
// extension). Oracles: dciodvfy on the DICOMDIR, dcmdump +sd naming each file's SOP
// instance, pydicom's FileSet walking the records, and ImageMagick reading the pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/tools/ToolTestSupport.h"

namespace vistrel::test {
namespace {

const std::string Tool = "vistrel-export";

// The fixture files, made once.
const std::vector<std::string>& Fixtures() {
    static const std::vector<std::string> files = [] {
        const std::string folder = ProcessFolder("export-tool-sources");
        std::vector<std::string> paths;
        for (const std::string& name :
             TextLines(RunPython(SourcePath("tests/pictures/dicomdir_fixtures.py"), {"fileset", folder}).Output))
            paths.push_back(folder + "/" + name);
        return paths;
    }();
    return files;
}

// The fixtures of the file set under a tree: 00..02 in a/, the rest in b/c/ as .DCM;
// beside them a text named .dcm, a presentation state and a data set named .img.
const std::string& SourceTree() {
    static const std::string tree = [] {
        const std::string root = ProcessFolder("export-tool-tree") + "/Exame 1";
        std::filesystem::create_directories(root + "/a");
        std::filesystem::create_directories(root + "/b/c");
        const std::vector<std::string>& files = Fixtures();
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string name = std::filesystem::path(files[i]).stem();
            std::filesystem::copy_file(files[i], i < 3 ? root + "/a/" + name + ".dcm" : root + "/b/c/" + name + ".DCM");
        }
        std::filesystem::copy_file(files[0], root + "/b/other.img");
        WriteText(root + "/b/notes.dcm", "not a data set");
        const CommandResult made = RunPython("-", {}, " <<'EOF'\nimport pydicom\n"
                                                      "d = pydicom.dcmread('" + files[0] + "')\n"
                                                      "del d.PixelData\nd.Modality = 'PR'\n"
                                                      "d.SOPInstanceUID = d.file_meta.MediaStorageSOPInstanceUID = '1.2.3.4'\n"
                                                      "d.save_as('" + root + "/a/state.dcm')\nEOF\n2>&1");
        if (made.ExitCode != 0) ADD_FAILURE() << made.Output;
        return root;
    }();
    return tree;
}

// Patient, study, series and instance of every source, as pydicom reads them.
std::set<std::string> SourceInstances() {
    std::string list;
    for (const std::string& file : Fixtures()) list += "'" + file + "',";
    std::set<std::string> lines;
    for (const std::string& line :
         TextLines(RunPython("-", {}, " <<'EOF'\nimport pydicom\nfor f in [" + list + "]:\n"
                                      "    d = pydicom.dcmread(f)\n"
                                      "    print(f'PATIENT {d.PatientName}|{d.PatientID} / STUDY {d.StudyInstanceUID}"
                                      " / SERIES {d.SeriesInstanceUID} / IMAGE {d.SOPInstanceUID}')\nEOF")
                       .Output))
        lines.insert(line);
    return lines;
}

// dcmdump +sd: each file of the folder with its SOP Instance UID.
std::map<std::string, std::string> InstancesByFile(const std::string& folder) {
    std::map<std::string, std::string> uids;
    std::string file;
    for (const std::string& line : TextLines(PeerSays("dcmdump +sd -q +F +P 0008,0018 " + Quote(folder)))) {
        const size_t name = line.find(folder + "/");
        if (line.rfind("# dcmdump", 0) == 0 && name != std::string::npos) file = line.substr(name + folder.size() + 1);
        const size_t open = line.find('['), close = line.find(']');
        if (line.rfind("(0008,0018)", 0) == 0 && open != std::string::npos && close != std::string::npos)
            uids[file] = line.substr(open + 1, close - open - 1);
    }
    return uids;
}

TEST(ExportTool, DicomDirOfAFolderTree) {
    const TempFolder out;
    const std::string disc = out / "disc";
    const TToolRun run = RunTool(Tool, {"dicomdir", SourceTree(), disc});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(disc)) names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"DICOMDIR", "FILE0", "FILE1", "FILE2", "FILE3", "FILE4", "FILE5"}));

    // dciodvfy names the IOD it checked first: a DICOMDIR it could not read would say otherwise
    const std::vector<std::string> verdict = TextLines(PeerSays("dciodvfy " + Quote(disc + "/DICOMDIR")));
    ASSERT_FALSE(verdict.empty());
    EXPECT_EQ(verdict[0], "BasicDirectory");
    for (const std::string& line : verdict) EXPECT_NE(line.rfind("Error", 0), 0u) << line;
    // the records' tree, each file named by the instance it holds
    const std::map<std::string, std::string> uids = InstancesByFile(disc);
    ASSERT_EQ(uids.size(), 6u) << PeerSays("dcmdump +sd -q +F +P 0008,0018 " + Quote(disc));
    std::set<std::string> tree;
    for (std::string line :
         TextLines(RunPython(SourcePath("tests/pictures/dicomdir_export_oracle.py"), {"tree", disc + "/DICOMDIR"})
                       .Output)) {
        const size_t image = line.rfind("IMAGE ") + 6;
        const auto uid = uids.find(line.substr(image));
        ASSERT_NE(uid, uids.end()) << line;
        tree.insert(line.substr(0, image) + uid->second);
    }
    EXPECT_EQ(tree, SourceInstances());
}

TEST(ExportTool, HtmlOfAFolderTree) {
    const TempFolder out;
    const TToolRun run = RunTool(Tool, {"html", SourceTree() + "/", out.Path()});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, "");
    std::set<std::string> names;
    std::string movie;
    for (const auto& entry : std::filesystem::directory_iterator(out.Path())) {
        names.insert(entry.path().filename());
        if (entry.path().extension() == ".mpg") movie = entry.path();
    }
    // one movie, of the multi-frame US's three frames
    ASSERT_FALSE(movie.empty());
    names.erase(std::filesystem::path(movie).filename());
    EXPECT_EQ(names, (std::set<std::string>{"0.bmp", "1.bmp", "2.bmp", "3.bmp", "4.bmp", "5.bmp", "index.htm"}));
    EXPECT_EQ(PeerSays("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                       "-of csv=p=0 " + Quote(movie)),
              "3");
    const std::vector<std::string> page = TextLines(ReadText(out / "index.htm"));
    ASSERT_EQ(page.size(), 13u) << ReadText(out / "index.htm");
    EXPECT_EQ(page[2], "<title>Exame 1-PACS</title>");
    for (int n = 0; n < 6; ++n) {
        const std::string bmp = std::to_string(n) + ".bmp";
        const std::string size = PeerSays("identify-im6.q16 -format '%w %h' " + Quote(out / bmp));
        SCOPED_TRACE(bmp + " " + size);
        const size_t blank = size.find(' ');
        ASSERT_NE(blank, std::string::npos);
        // the page shows the picture in its own size, last index first
        EXPECT_EQ(page[static_cast<size_t>(10 - n)], "<h1><img src=\"" + bmp + "\" width=\"" + size.substr(0, blank) +
                                                        "\" height=\"" + size.substr(blank + 1) +
                                                        "\" border=\"0\" alt=\"\"></h1>");
    }
}

// A data set the export cannot write stops it (pydicom's JPEG-LS file, which the decoder
// refuses, among eight of pydicom's files): the message names the file, its SOP Instance
// UID and transfer syntax as pydicom reads them, and the DICOMDIR lists exactly the files
// written before it (pydicom's FileSet finding each; dciodvfy checking the DICOMDIR).
TEST(ExportTool, DicomDirStopsAtADataSetItCannotWrite) {
    const TempFolder out;
    const std::string source = out / "pydicom";
    std::filesystem::create_directories(source);
    for (const char* name : {"CT_small", "MR_small_jpeg_ls_lossless", "SC_rgb_small_odd", "JPEG-lossy",
                             "rtdose_1frame", "liver_1frame", "SC_rgb_rle", "SC_rgb_jpeg_dcmtk"})
        std::filesystem::copy_file(PydicomTestFiles() + name + ".dcm", source + "/" + name + ".dcm");
    const std::string refused = source + "/MR_small_jpeg_ls_lossless.dcm";
    const std::vector<std::string> facts =
        TextLines(RunPython("-", {}, " <<'EOF'\nimport pydicom\nd = pydicom.dcmread('" + refused +
                                         "')\nprint(d.SOPInstanceUID)\nprint(d.file_meta.TransferSyntaxUID)\nEOF")
                      .Output);
    ASSERT_EQ(facts.size(), 2u);

    const std::string disc = out / "disc";
    const TToolRun run = RunTool(Tool, {"dicomdir", source, disc});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out, "");
    const std::vector<std::string> said = TextLines(run.Err);
    ASSERT_EQ(said.size(), 1u) << run.Err;
    const std::regex message("Cannot write (FILE[0-9]+) from (.*) \\(SOP Instance UID (.*)\\): The frame holds no "
                             "pixels to write: its ([0-9.]+) \\(.*\\) data did not decode");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(said[0], parts, message)) << said[0];
    EXPECT_EQ(parts[2], refused);
    EXPECT_EQ(parts[3], facts[0]);
    EXPECT_EQ(parts[4], facts[1]);

    // the files written before it, each found through the DICOMDIR's records
    std::set<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(disc))
        if (entry.path().filename() != "DICOMDIR") written.insert(entry.path().filename());
    EXPECT_FALSE(written.empty());
    EXPECT_EQ(written.count(parts[1]), 0u);
    std::set<std::string> found;
    for (const std::string& line :
         TextLines(RunPython(SourcePath("tests/pictures/dicomdir_export_oracle.py"), {"find", disc + "/DICOMDIR"})
                       .Output))
        found.insert(line);
    std::set<std::string> expected;
    for (const std::string& file : written) expected.insert(file + " found");
    EXPECT_EQ(found, expected);
    const std::vector<std::string> verdict = TextLines(PeerSays("dciodvfy " + Quote(disc + "/DICOMDIR")));
    ASSERT_FALSE(verdict.empty());
    EXPECT_EQ(verdict[0], "BasicDirectory");
    for (const std::string& line : verdict) EXPECT_NE(line.rfind("Error", 0), 0u) << line;
}

// The export's question "Overwrite file ...?" is answered No (the old files kept) unless
// --overwrite.
TEST(ExportTool, OldExportReplacedOnlyWhenAsked) {
    const TempFolder out;
    const std::string page = out / "index.htm";
    WriteText(page, "old page");
    const TToolRun no = RunTool(Tool, {"html", SourceTree(), out.Path()});
    EXPECT_EQ(no.ExitCode, 1);
    EXPECT_EQ(TextLines(no.Err), (std::vector<std::string>{"Confirm: Overwrite file " + page + "?",
                                                           "Not overwritten: " + out.Path()}));
    EXPECT_EQ(ReadText(page), "old page");
    const TToolRun yes = RunTool(Tool, {"html", SourceTree(), out.Path(), "--overwrite"});
    EXPECT_EQ(yes.ExitCode, 0) << yes.Err;
    EXPECT_EQ(ReadText(page).rfind("<html>", 0), 0u);

    const std::string dicomdir = out / "DICOMDIR";
    WriteText(dicomdir, "old set");
    EXPECT_EQ(RunTool(Tool, {"dicomdir", SourceTree(), out.Path()}).ExitCode, 1);
    EXPECT_EQ(ReadText(dicomdir), "old set");
    EXPECT_EQ(RunTool(Tool, {"dicomdir", SourceTree(), out.Path(), "--overwrite"}).ExitCode, 0);
    EXPECT_EQ(ReadText(dicomdir).substr(128, 4), "DICM");
}

TEST(ExportTool, UsageAndHelp) {
    ExpectUsageErrors(Tool, {{}, {"dicomdir"}, {"dicomdir", "a"}, {"html", "a", "b", "c"}, {"html", "a", "b", "--8bit"},
                             {"pdf", "a", "b"}});
    ExpectHelp(Tool, {"dicomdir", "--help"}, "usage: vistrel-export dicomdir FOLDER OUTDIR [--overwrite]");
}

} // namespace
} // namespace vistrel::test
