// The local study cache: where images go, the rows of its two index tables (pydicom writes
// the images and reads the saved index files back), the purge, hostile values and links
// that must leave everything outside the root as it was, and the current folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <filesystem>
#include <optional>
#include <thread>

#include "dicom/tables/AppServerDataFile.h"
#include "dicom/tables/AppServerRequests.h"
#include "dicom/tables/GbkTexts.h"
#include "dicom/study/StudyCache.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

using namespace vistrel::test;
using namespace std::string_literals;
namespace fs = std::filesystem;

// Follows images through the local study cache: attributes decide a path below the root and a row
// in each of two index tables, and the bytes written to the returned file stay only after Commit.
// The tables are global, serve one root until freed, and have a current row and a filter that
// several cache calls rely on or change. The fixture therefore frees them around each test and
// supplies a fresh folder, a settable clock and the viewer's date formats. Expected results come
// from hand-written paths and rows, from pydicom's reading of the saved files, and from snapshots
// of the folder tree.
constexpr uint32_t Modality = 0x00080060, StudyDate = 0x00080020, StudyUID = 0x0020000D, StudyID = 0x00200010,
                   SeriesUID = 0x0020000E, SeriesNumber = 0x00200011, InstanceUID = 0x00080018,
                   InstanceNumber = 0x00200013, AcquisitionNumber = 0x00200012, PatientName = 0x00100010,
                   PatientID = 0x00100020, PatientSex = 0x00100040;

using Elements = std::vector<std::pair<uint32_t, std::optional<std::string>>>;

// The CT image of the cache's example with changes (nullopt: the element left out).
std::unique_ptr<TDicomAttributes> CtImage(const Elements& changes = {}) {
    Elements values = {{Modality, "CT"},
                       {StudyDate, "20050307"},
                       {StudyUID, "1.2.3.4.5.6.7.8.9.10.11"},
                       {StudyID, "A7"},
                       {SeriesUID, "1.2.3.9"},
                       {SeriesNumber, "4"},
                       {InstanceUID, "1.2.3.9.1"},
                       {InstanceNumber, "3"},
                       {PatientName, "DOE^JOHN"},
                       {PatientID, "P1"},
                       {PatientSex, "M"}};
    for (const auto& [tag, value] : changes) {
        // A tag already in the list is replaced in place, and one that is not, such as
        // AcquisitionNumber, is appended, so no tag occurs twice unless the defaults repeat it.
        auto it = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == tag; });
        if (it == values.end())
            values.emplace_back(tag, value);
        else
            it->second = value;
    }
    auto attributes = std::make_unique<TDicomAttributes>();
    // An element set to nullopt is skipped here, while an empty string is still added as an
    // element, so a missing and an empty Study Date are two different inputs. The tag splits into
    // group and element: 0x0020000D gives 0x0020 and 0x000D.
    for (const auto& [tag, value] : values)
        if (value) attributes->FindOrAdd(uint16_t(tag >> 16), uint16_t(tag & 0xFFFF))->AddTextValues(*value);
    return attributes;
}

// Every entry below folder (links not followed) with what it holds, skipping the entry
// named skip: the state that must not change.
std::vector<std::string> Tree(const std::string& folder, const std::string& skip = "") {
    std::vector<std::string> entries;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string path = it->path().string();
        // The whole path is compared as text, so skip must be spelled as the iterator gives it,
        // without a closing separator. Recursion is switched off as well, or the contents of the
        // skipped folder would still be listed.
        if (!skip.empty() && path == skip) {
            it.disable_recursion_pending();
            continue;
        }
        // Asked before is_directory, which follows links: a link to a folder would otherwise be
        // listed as a folder and its target would go unnoticed.
        if (it->is_symlink())
            entries.push_back("link " + path + " -> " + fs::read_symlink(it->path()).string());
        else if (it->is_directory())
            entries.push_back("folder " + path);
        else
            entries.push_back("file " + path + " " + ReadText(path));
    }
    // The order of directory iteration is unspecified, so two snapshots can be compared only when
    // sorted.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// getcwd returns null on failure; the empty text then given equals no real folder, so a comparison
// with an expected path fails.
std::string Cwd() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

// The rows of the table, each "NAME=value|..." for the named fields (empty values left out
// as "NAME").
std::vector<std::string> Rows(TPlmDBTable& table, const std::vector<std::string>& names) {
    std::vector<std::string> rows;
    // Walks the table with its own cursor, so the current row is lost afterwards, and an active
    // filter limits what is listed.
    for (table.First(); !table.Eof(); table.Next()) {
        std::string row;
        for (const std::string& name : names) {
            const std::string value = table.FieldByName(name).AsString();
            row += (row.empty() ? "" : "|") + name + (value.empty() ? "" : "=" + value);
        }
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The order matters: the saved index files are expected to name their columns in exactly this
// sequence.
const std::vector<std::string> StudyFields = {"STUDYUID", "P_ENAME", "P_SEX", "P_PID", "STUDYID",
                                              "STUDIES_IMAGE_TYPE", "STUDIESDATE", "LOADDATE"};
const std::vector<std::string> ImageFields = {"STUDYUID", "SERIESUID", "INSTANCEUID", "IMGNO", "IMAGETYPE",
                                              "IMAGEDATE", "STUDIESDATE", "LAST_UPDATE_TIME", "IMAGESIZE",
                                              "TOBESAVE"};

// Puts CR LF between the lines and none after the last, the form in which the scripts are compared
// and handed to WriteDataFile.
std::string Joined(const char* const* lines, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += std::string(i ? "\r\n" : "") + lines[i];
    return text;
}

class StudyCache : public ::testing::Test {
protected:
    void SetUp() override {
        // The tables keep the root they were first opened with, so tables left open by earlier
        // code would refuse this test's folder.
        FreeCacheTables();
        savedSettings_ = FormatSettings();
        FormatSettings() = ViewerFormatSettings();
        // The function reads now_ at every call, so a test moves the cache's time just by
        // assigning to now_.
        SetCacheClock([this] { return now_; });
        // deep enough that "../.." from the root stays inside the test's folder
        root_ = dir_ / "top/cache/";
        fs::create_directories(root_);
    }
    void TearDown() override {
        FreeCacheTables();
        // The clock function holds a pointer to this fixture and must not outlive it.
        SetCacheClock(nullptr);
        FormatSettings() = savedSettings_;
    }

    // Receives an image: its file made, bytes written, kept; the file's name ("" when the
    // image was not cached).
    std::string Receive(TDicomAttributes& attributes, const std::string& bytes = "image") {
        // A null result means that the cache refused the image, for example a presentation state
        // or a value unfit for a path; a folder that cannot be made throws instead.
        std::unique_ptr<TCacheImageFile> file = CacheCreateImageFile(root_, attributes, true);
        if (!file) return "";
        file->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        // Must come before the file object is destroyed at the return: without Commit, the
        // destructor removes both the file and its row.
        file->Commit();
        return file->FileName();
    }

    // 3 January 2025, 10:00. Images without a Study Date land in 2025/1/3, and rows made at this
    // time show a load date of 03/01/2025 10:00:00.
    TDateTime now_ = EncodeDate(2025, 1, 3) + EncodeTime(10, 0, 0, 0);
    TempFolder dir_;
    std::string root_;
    TFormatSettings savedSettings_;
};

// Oracle: the folder tree as the cache lays it out, written out by hand per case.
TEST_F(StudyCache, PathsOfReceivedImages) {
    // A study UID of ten characters or fewer gets the prefix 1.826. and the date: 1.2.3.4.56 has
    // ten and becomes 1.826.20050307.1.2.3.4.56, while 1.2.3.4.567 has eleven and stays. Month and
    // day lose their leading zero in the folders but keep it in the prefix, so 20050307 gives
    // 2005/3/7.
    const struct {
        const char* name;
        Elements changes;
        std::string rootText;  // "" : the fixture's root
        const char* path;      // below the root
    } cases[] = {
        {"the example", {}, "", "CT/2005/3/7/1.2.3.4.5.6.7.8.9.10.11/1.2.3.9/1.2.3.9.1.dcm"},
        {"a UID of 10 characters or fewer", {{StudyUID, "12345"}}, "",
         "CT/2005/3/7/1.826.20050307.12345/1.2.3.9/1.2.3.9.1.dcm"},
        {"ten characters", {{StudyUID, "1.2.3.4.56"}}, "", "CT/2005/3/7/1.826.20050307.1.2.3.4.56/1.2.3.9/1.2.3.9.1.dcm"},
        {"eleven characters", {{StudyUID, "1.2.3.4.567"}}, "", "CT/2005/3/7/1.2.3.4.567/1.2.3.9/1.2.3.9.1.dcm"},
        {"no UID: the Study ID", {{StudyUID, std::nullopt}}, "", "CT/2005/3/7/1.826.20050307.A7/1.2.3.9/1.2.3.9.1.dcm"},
        {"no Study Date: today", {{StudyDate, std::nullopt}}, "",
         "CT/2025/1/3/1.2.3.4.5.6.7.8.9.10.11/1.2.3.9/1.2.3.9.1.dcm"},
        {"an empty Study Date: today", {{StudyDate, ""}}, "",
         "CT/2025/1/3/1.2.3.4.5.6.7.8.9.10.11/1.2.3.9/1.2.3.9.1.dcm"},
        {"no Study Date, short UID", {{StudyDate, std::nullopt}, {StudyUID, "77"}}, "",
         "CT/2025/1/3/1.826.20250103.77/1.2.3.9/1.2.3.9.1.dcm"},
        {"no Series UID: the Series Number", {{SeriesUID, std::nullopt}}, "",
         "CT/2005/3/7/1.2.3.4.5.6.7.8.9.10.11/4/1.2.3.9.1.dcm"},
        {"two-digit month and day", {{StudyDate, "20051123"}, {Modality, "MR"}}, "",
         "MR/2005/11/23/1.2.3.4.5.6.7.8.9.10.11/1.2.3.9/1.2.3.9.1.dcm"},
        {"padded values", {{Modality, "CT "}, {StudyUID, "1.2.3.4.5.6.7.8.9.10.11\0"s}}, "",
         "CT/2005/3/7/1.2.3.4.5.6.7.8.9.10.11/1.2.3.9/1.2.3.9.1.dcm"},
        {"root with backslashes and no closing separator", {}, "\\top\\cache",
         "CT/2005/3/7/1.2.3.4.5.6.7.8.9.10.11/1.2.3.9/1.2.3.9.1.dcm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case receives the same instance UID, so tables and folder start anew; otherwise a
        // row or file of the case before could satisfy the checks.
        FreeCacheTables();
        fs::remove_all(root_);
        fs::create_directories(root_);
        std::string root = root_;
        if (!std::string(c.rootText).empty()) {
            root = dir_.Path() + c.rootText;
            // Turns the whole root into backslash form, while the expected names below still use
            // root_ with forward slashes: the cache has to convert the root and add the closing
            // separator itself.
            std::replace(root.begin(), root.end(), '/', '\\');
        }
        auto image = CtImage(c.changes);
        std::unique_ptr<TCacheImageFile> file = CacheCreateImageFile(root, *image, true);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->FileName(), root_ + c.path);
        file->WriteBuffer("bytes", 5);
        file->Commit();
        // Destroying the object after Commit must leave the file in place, so the contents are
        // read only after that.
        file.reset();
        EXPECT_EQ(ReadText(root_ + c.path), "bytes");
        // Computes the path from the attributes alone, without creating a file, and must agree
        // with the name used for writing.
        TCacheImage values;
        ASSERT_TRUE(CacheImageOf(*image, values));
        EXPECT_EQ(CacheImagePath(root, values), root_ + c.path);
        // the row names the same file
        ASSERT_TRUE(ImagesTable()->Locate("INSTANCEUID", {"1.2.3.9.1"}));
        // The call takes no image: it opens the file named by the current row of the images table,
        // so the Locate above decides which one.
        auto back = CacheOpenImageFile(root);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->FileName(), root_ + c.path);
    }
}

// Oracle: the scripts' fields and keys as the cache's own definitions list them.
TEST_F(StudyCache, TablesHaveTheScriptsFieldsAndKeys) {
    // The root holds no index files yet; opening still succeeds and gives two active tables
    // without rows.
    ASSERT_TRUE(OpenCacheTables(root_));
    const struct {
        TPlmDBTable* table;
        const char* file;
        std::vector<std::pair<std::string, TFieldType>> fields;
        std::vector<std::string> keys;
        std::string script;
    } cases[] = {
        {StudiesTable(),
         "STUDIES.DDB",
         {{"STUDYUID", ftString}, {"P_ENAME", ftString}, {"P_SEX", ftString}, {"P_PID", ftString},
          {"STUDYID", ftString}, {"STUDIES_IMAGE_TYPE", ftString}, {"STUDIESDATE", ftDate},
          {"LOADDATE", ftDateTime}},
         {"STUDYUID"},
         Joined(GbkStudiesCacheScript, std::size(GbkStudiesCacheScript))},
        {ImagesTable(),
         "IMAGES.DDB",
         {{"STUDYUID", ftString}, {"SERIESUID", ftString}, {"INSTANCEUID", ftString}, {"IMGNO", ftInteger},
          {"IMAGETYPE", ftString}, {"IMAGEDATE", ftDate}, {"STUDIESDATE", ftDate}, {"LAST_UPDATE_TIME", ftDateTime},
          {"IMAGESIZE", ftInteger}, {"TOBESAVE", ftInteger}},
         {"INSTANCEUID"},
         Joined(GbkImagesCacheScript, std::size(GbkImagesCacheScript))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(c.table);
        EXPECT_TRUE(c.table->Active());
        EXPECT_EQ(c.table->TableLoadMode(), plmLoadFromFile);
        EXPECT_EQ(c.table->DataFileName(), root_ + c.file);
        // Stops the test on a wrong count, since the loop below indexes the expected fields by the
        // table's field number.
        ASSERT_EQ(c.table->FieldCount(), static_cast<int>(c.fields.size()));
        for (int i = 0; i < c.table->FieldCount(); ++i) {
            EXPECT_EQ(c.table->Fields(i).FieldName(), c.fields[size_t(i)].first);
            EXPECT_EQ(c.table->Fields(i).DataType(), c.fields[size_t(i)].second) << c.fields[size_t(i)].first;
        }
        EXPECT_EQ(c.table->PrimaryKeys(), c.keys);
        std::string script;
        // Rebuilds the text with the same CR LF separators as Joined, so the two scripts can be
        // compared as one string.
        for (const std::string& line : c.table->ObjectTaskSQL()) script += (script.empty() ? "" : "\r\n") + line;
        EXPECT_EQ(script, c.script);
        EXPECT_EQ(c.table->RecordCount(), 0);
    }
}

// pydicom-made images with long names and missing identifiers.
struct RowCase {
    const char* file;
    std::string elements;  // JSON object of keywords
    const char* study;     // expected study row
    const char* image;     // expected image row
};

// The cases show how gaps are filled. IMGNO is the Instance Number (3, though the Acquisition
// Number is 8), else the Acquisition Number (12), else 1. A missing Patient ID takes the study UID
// as stored, with its prefix if it got one. The name is cut to 20 characters, so PEREIRA DA
// SILVA^MARIA APARECIDA ends at MAR. STUDYID stays empty even where the image has a Study ID.
const std::vector<RowCase>& RowCases() {
    static const std::vector<RowCase> cases = {
        {"full.dcm",
         R"({"Modality": "CT", "StudyDate": "20050307", "StudyInstanceUID": "1.2.3.4.5.6.7.8.9.10.11",
             "SeriesInstanceUID": "1.2.3.9", "SOPInstanceUID": "1.2.3.9.1", "InstanceNumber": "3",
             "AcquisitionNumber": "8", "PatientName": "DOE^JOHN", "PatientID": "P1", "PatientSex": "M"})",
         "STUDYUID=1.2.3.4.5.6.7.8.9.10.11|P_ENAME=DOE^JOHN|P_SEX=M|P_PID=P1|STUDYID|STUDIES_IMAGE_TYPE=CT|"
         "STUDIESDATE=07/03/2005|LOADDATE=03/01/2025 10:00:00",
         "STUDYUID=1.2.3.4.5.6.7.8.9.10.11|SERIESUID=1.2.3.9|INSTANCEUID=1.2.3.9.1|IMGNO=3|IMAGETYPE=CT|"
         "IMAGEDATE=07/03/2005|STUDIESDATE=07/03/2005|LAST_UPDATE_TIME=03/01/2025 10:00:00|IMAGESIZE|TOBESAVE=0"},
        {"long.dcm",
         R"({"Modality": "MR", "StudyDate": "20241231", "StudyInstanceUID": "1.2.840.99.1",
             "SeriesInstanceUID": "1.2.840.99.1.1", "SOPInstanceUID": "1.2.840.99.1.1.1", "AcquisitionNumber": "12",
             "PatientName": "PEREIRA DA SILVA^MARIA APARECIDA", "PatientSex": "F", "StudyID": "S9"})",
         "STUDYUID=1.2.840.99.1|P_ENAME=PEREIRA DA SILVA^MAR|P_SEX=F|P_PID=1.2.840.99.1|STUDYID|"
         "STUDIES_IMAGE_TYPE=MR|STUDIESDATE=31/12/2024|LOADDATE=03/01/2025 10:00:00",
         "STUDYUID=1.2.840.99.1|SERIESUID=1.2.840.99.1.1|INSTANCEUID=1.2.840.99.1.1.1|IMGNO=12|IMAGETYPE=MR|"
         "IMAGEDATE=31/12/2024|STUDIESDATE=31/12/2024|LAST_UPDATE_TIME=03/01/2025 10:00:00|IMAGESIZE|TOBESAVE=0"},
        {"bare.dcm",
         R"({"Modality": "US", "StudyDate": "20200229", "StudyID": "EX 12", "SeriesNumber": "5",
             "SOPInstanceUID": "1.2.840.99.2.5.1"})",
         "STUDYUID=1.826.20200229.EX 12|P_ENAME|P_SEX|P_PID=1.826.20200229.EX 12|STUDYID|STUDIES_IMAGE_TYPE=US|"
         "STUDIESDATE=29/02/2020|LOADDATE=03/01/2025 10:00:00",
         "STUDYUID=1.826.20200229.EX 12|SERIESUID=5|INSTANCEUID=1.2.840.99.2.5.1|IMGNO=1|IMAGETYPE=US|"
         "IMAGEDATE=29/02/2020|STUDIESDATE=29/02/2020|LAST_UPDATE_TIME=03/01/2025 10:00:00|IMAGESIZE|TOBESAVE=0"},
        {"short.dcm",
         R"({"Modality": "CR", "StudyInstanceUID": "4321", "SeriesInstanceUID": "1.2.840.99.3.1",
             "SOPInstanceUID": "1.2.840.99.3.1.1", "InstanceNumber": "", "AcquisitionNumber": "",
             "PatientName": "", "PatientID": "", "PatientSex": ""})",
         "STUDYUID=1.826.20250103.4321|P_ENAME|P_SEX|P_PID=1.826.20250103.4321|STUDYID|STUDIES_IMAGE_TYPE=CR|"
         "STUDIESDATE=03/01/2025|LOADDATE=03/01/2025 10:00:00",
         "STUDYUID=1.826.20250103.4321|SERIESUID=1.2.840.99.3.1|INSTANCEUID=1.2.840.99.3.1.1|IMGNO=1|IMAGETYPE=CR|"
         "IMAGEDATE=03/01/2025|STUDIESDATE=03/01/2025|LAST_UPDATE_TIME=03/01/2025 10:00:00|IMAGESIZE|TOBESAVE=0"},
    };
    return cases;
}

// Makes the pydicom files of RowCases in folder and receives each (its own bytes as the
// received file).
void ReceiveRowCases(const std::string& folder, const std::string& root) {
    // Builds the JSON list the Python helper reads. The opening bracket alone has length 1, so a
    // comma is written only from the second entry on.
    std::string wanted = "[";
    for (const RowCase& c : RowCases())
        wanted += std::string(wanted.size() > 1 ? "," : "") + R"({"file": ")" + c.file + R"(", "elements": )" +
                c.elements + "}";
    WriteText(folder + "/wanted.json", wanted + "]");
    const CommandResult made =
        RunPython(SourcePath("tests/study/cache_oracle.py"), {"make", folder, folder + "/wanted.json"}, " 2>&1");
    // An ASSERT leaves the function by a plain return, which is why this helper and SaveIndexFiles
    // return void.
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    for (const RowCase& c : RowCases()) {
        SCOPED_TRACE(c.file);
        TDicomDataset dataset;
        ASSERT_TRUE(dataset.LoadFromFile(folder + "/" + c.file));
        std::unique_ptr<TCacheImageFile> file = CacheCreateImageFile(root, *dataset.Attributes, true);
        ASSERT_TRUE(file);
        // The whole file is passed on as the received bytes, so the cached file is a copy of what
        // pydicom wrote.
        const std::string bytes = ReadText(folder + "/" + c.file);
        file->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        file->Commit();
    }
}

// Saves both index tables, as the study table does after a fetch.
void SaveIndexFiles() {
    // Until ApplyUpdates runs, the new rows are only in memory; the pydicom checks read the files
    // that it writes.
    ASSERT_TRUE(StudiesTable()->ApplyUpdates());
    ASSERT_TRUE(ImagesTable()->ApplyUpdates());
    ASSERT_TRUE(fs::exists(StudiesTable()->DataFileName()));
    ASSERT_TRUE(fs::exists(ImagesTable()->DataFileName()));
}

// Oracle: the row values written out by hand from the cache's table of row values.
TEST_F(StudyCache, RowsOfPydicomImages) {
    ReceiveRowCases(dir_.Path(), root_);
    std::vector<std::string> studies, images;
    for (const RowCase& c : RowCases()) {
        studies.push_back(c.study);
        images.push_back(c.image);
    }
    // Rows returns its lines sorted, so the expected ones must be sorted the same way.
    std::sort(studies.begin(), studies.end());
    std::sort(images.begin(), images.end());
    EXPECT_EQ(Rows(*StudiesTable(), StudyFields), studies);
    EXPECT_EQ(Rows(*ImagesTable(), ImageFields), images);
    // a second receive of an image adds no row
    TDicomDataset again;
    ASSERT_TRUE(again.LoadFromFile(dir_ / "full.dcm"));
    TCacheImage values;
    ASSERT_TRUE(CacheImageOf(*again.Attributes, values));
    // Adding a known image succeeds without a new row: the instance UID is the key of the images
    // table and the study UID that of the studies table, so both counts stay at 4.
    EXPECT_TRUE(CacheAddImage(values));
    EXPECT_EQ(StudiesTable()->RecordCount(), 4);
    EXPECT_EQ(ImagesTable()->RecordCount(), 4);
}

// pydicom reads the saved index files as bare implicit VR little-endian data sets.
TEST_F(StudyCache, IndexFilesReadBackByPydicom) {
    ReceiveRowCases(dir_.Path(), root_);
    SaveIndexFiles();
    const struct {
        const char* file;
        const std::vector<std::string>& fields;
        // A pointer to member selects which expected text of a RowCase belongs to the file, so one
        // loop checks both index files.
        const char* RowCase::*row;
    } files[] = {{"STUDIES.DDB", StudyFields, &RowCase::study}, {"IMAGES.DDB", ImageFields, &RowCase::image}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        const CommandResult read = RunPython(SourcePath("tests/study/cache_oracle.py"), {"rows", root_ + f.file}, " 2>&1");
        ASSERT_EQ(read.ExitCode, 0) << read.Output;
        std::vector<std::string> lines = TextLines(read.Output);
        ASSERT_FALSE(lines.empty());
        std::string fields;
        for (const std::string& name : f.fields) fields += (fields.empty() ? "" : "|") + name;
        // The helper prints the field names as its first line; that line is checked and removed
        // before the rows are sorted, or it would be mixed in with them.
        EXPECT_EQ(lines.front(), fields);
        lines.erase(lines.begin());
        // the file's dates in DICOM form: DA yyyymmdd, DT yyyymmddhhnnss.zzz000
        std::vector<std::string> expected;
        for (const RowCase& c : RowCases()) {
            std::string row = c.*f.row;
            // The longest text comes first on purpose. If 03/01/2025 were replaced before
            // 03/01/2025 10:00:00, the load date would become 20250103 10:00:00 and the DT form
            // would never appear.
            for (const auto& [shown, stored] :
                 std::vector<std::pair<std::string, std::string>>{{"03/01/2025 10:00:00", "20250103100000.000000"},
                                                                  {"07/03/2005", "20050307"},
                                                                  {"31/12/2024", "20241231"},
                                                                  {"29/02/2020", "20200229"},
                                                                  {"03/01/2025", "20250103"}})
                row = StringReplace(row, shown, stored);
            expected.push_back(row);
        }
        std::sort(expected.begin(), expected.end());
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, expected);
    }
    // and the tables read them back
    FreeCacheTables();
    // The tables were freed just before, so these counts can come only from the saved files.
    ASSERT_TRUE(OpenCacheTables(root_));
    EXPECT_EQ(StudiesTable()->RecordCount(), 4);
    EXPECT_EQ(ImagesTable()->RecordCount(), 4);
    EXPECT_TRUE(CacheHasStudy(root_, "1.826.20200229.EX 12"));
}

TEST_F(StudyCache, PresentationStatesAreNeverCached) {
    auto state = CtImage({{Modality, "PR"}, {InstanceUID, "1.2.3.9.2"}});
    // The refusal comes after the tables are opened: they exist below but have no rows, and not
    // even a folder is made for the image.
    EXPECT_FALSE(CacheCreateImageFile(root_, *state, true));
    ASSERT_TRUE(StudiesTable());
    EXPECT_EQ(StudiesTable()->RecordCount(), 0);
    EXPECT_EQ(ImagesTable()->RecordCount(), 0);
    EXPECT_EQ(Tree(root_), std::vector<std::string>{});
}

TEST_F(StudyCache, AFileDeletedByHandDropsItsRow) {
    std::vector<std::string> files;
    for (const char* sop : {"1.2.3.9.1", "1.2.3.9.2", "1.2.3.9.3"}) {
        auto image = CtImage({{InstanceUID, sop}});
        files.push_back(Receive(*image));
        ASSERT_FALSE(files.back().empty());
    }
    // A second study in the same folder tree and the same table, to show that the clean-up is
    // limited to the study asked for.
    auto other = CtImage({{StudyUID, "1.2.3.4.5.6.7.8.9.10.12"}, {InstanceUID, "1.2.3.9.9"}});
    ASSERT_FALSE(Receive(*other).empty());
    EXPECT_FALSE(CacheHasStudy(root_, "1.2.3.4.5.6.7.8.9.10.13"));

    fs::remove(files[1]);
    // More than a query: it drops the rows of this study whose file is gone, and leaves the images
    // table filtered on the study, which the next lines rely on.
    ASSERT_TRUE(CacheHasStudy(root_, "1.2.3.4.5.6.7.8.9.10.11"));
    TPlmDBTable& images = *ImagesTable();
    EXPECT_TRUE(images.Filtered());
    EXPECT_EQ(images.Filter(), "STUDYUID='1.2.3.4.5.6.7.8.9.10.11'");
    std::vector<std::string> left;
    for (images.First(); !images.Eof(); images.Next()) {
        left.push_back(images.FieldByName("INSTANCEUID").AsString());
        // Opens the file of the row the loop stands on; no UID is passed.
        auto stream = CacheOpenImageFile(root_);
        ASSERT_TRUE(stream);
        EXPECT_TRUE(CacheImageFileExists(root_));
        EXPECT_EQ(ReadText(stream->FileName()), "image");
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"1.2.3.9.1", "1.2.3.9.3"}));
    // The filter set by CacheHasStudy would hide the other study. Four images were received and
    // one row was dropped, which leaves 3.
    images.SetFiltered(false);
    EXPECT_EQ(images.RecordCount(), 3);  // the other study's row stays

    fs::remove(files[0]);
    fs::remove(files[2]);
    // With the last files gone, the answer turns to false, although the study still has its row in
    // the studies table.
    EXPECT_FALSE(CacheHasStudy(root_, "1.2.3.4.5.6.7.8.9.10.11"));
    EXPECT_TRUE(images.IsEmpty());
    // The filtered table is empty, so there is no current row; both calls must answer negatively
    // and not fail.
    EXPECT_FALSE(CacheOpenImageFile(root_));
    EXPECT_FALSE(CacheImageFileExists(root_));
    // the study row stays
    EXPECT_EQ(StudiesTable()->RecordCount(), 2);
}

// A receive cut short leaves neither the partial file nor its row; a file that takes the
// place of a cached one does the same.
TEST_F(StudyCache, ACutReceiveLeavesNothing) {
    auto image = CtImage();
    std::string name;
    {
        std::unique_ptr<TCacheImageFile> file = CacheCreateImageFile(root_, *image, true);
        ASSERT_TRUE(file);
        name = file->FileName();
        file->WriteBuffer("partial", 7);
        // The row is added as soon as the file is created, before any Commit, so undoing a cut
        // receive has to remove the row as well as the file.
        EXPECT_EQ(ImagesTable()->RecordCount(), 1);
    }
    EXPECT_FALSE(fs::exists(name));
    EXPECT_EQ(ImagesTable()->RecordCount(), 0);
    EXPECT_FALSE(CacheHasStudy(root_, "1.2.3.4.5.6.7.8.9.10.11"));

    // Now a complete file is in place. The receive below writes to the same path and is cut short,
    // and the earlier contents do not come back: both file and row end up missing.
    ASSERT_EQ(Receive(*image, "whole"), name);
    ASSERT_TRUE(CacheHasStudy(root_, "1.2.3.4.5.6.7.8.9.10.11"));
    {
        std::unique_ptr<TCacheImageFile> file = CacheCreateImageFile(root_, *image, true);
        ASSERT_TRUE(file);
        file->WriteBuffer("cut", 3);
    }
    EXPECT_FALSE(fs::exists(name));
    // CacheHasStudy left its filter on; without this line the count would cover one study only.
    ImagesTable()->SetFiltered(false);
    EXPECT_EQ(ImagesTable()->RecordCount(), 0);
}

// Studies loaded at the given times, one CT image each; their study UIDs.
std::vector<std::string> LoadStudies(const std::string& root, TDateTime& clock, const std::vector<TDateTime>& loaded,
                                     int first) {
    std::vector<std::string> uids;
    for (size_t i = 0; i < loaded.size(); ++i) {
        // The clock passed in is the fixture's now_, so setting it gives the next study its load
        // date. It stays at the last value afterwards, and the callers set it back.
        clock = loaded[i];
        // The first number keeps the UIDs of separate calls apart: 98 studies from 1 end at 98,
        // and a second call starts at 200.
        const std::string uid = "1.2.840.77." + std::to_string(first + int(i));
        auto image = CtImage({{StudyUID, uid}, {SeriesUID, uid + ".1"}, {InstanceUID, uid + ".1.1"}});
        std::unique_ptr<TCacheImageFile> file = CacheCreateImageFile(root, *image, true);
        // An empty list makes the caller's size check fail, as this function returns a value and
        // cannot use ASSERT.
        if (!file) return {};
        file->WriteBuffer("x", 1);
        file->Commit();
        uids.push_back(uid);
    }
    return uids;
}

// Holds only for images with CtImage's modality and date and a study UID of more than ten
// characters, as shorter ones get a prefix; 1.2.840.77.1 has twelve. The root must end with a
// separator.
std::string StudyFolder(const std::string& root, const std::string& uid) { return root + "CT/2005/3/7/" + uid; }

// The values of one field in the rows of a data file, as pydicom reads them; sorted.
std::vector<std::string> DataFileKeys(const std::string& file, const char* field) {
    const CommandResult read = RunPython(SourcePath("tests/study/cache_oracle.py"), {"rows", file}, " 2>&1");
    // Returns the helper's output as the single entry, so that the failed comparison shows why the
    // file could not be read.
    if (read.ExitCode != 0) return {"(unreadable) " + read.Output};
    const std::string prefix = std::string(field) + "=";
    std::vector<std::string> keys;
    std::vector<std::string> lines = TextLines(read.Output);
    for (size_t i = 1; i < lines.size(); ++i)
        for (size_t start = 0, end; start <= lines[i].size(); start = end + 1) {
            end = lines[i].find('|', start);
            if (end == std::string::npos) end = lines[i].size();
            // The prefix includes the equals sign, so a field without a value, printed as its bare
            // name, adds no key, and a longer field name does not match.
            if (lines[i].compare(start, prefix.size(), prefix) == 0)
                keys.push_back(lines[i].substr(start + prefix.size(), end - start - prefix.size()));
        }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// 101 studies, three loaded more than five days before "today" (2025-01-03): 2024-12-28,
// 2024-11-30 and 2023-12-31, around a month's and a year's end; as texts in the viewer's
// dd/mm/yyyy they would sort on the wrong side of 29/12/2024, and so would the recent
// 01/01/2025. Oracle: the load dates chosen by hand.
TEST_F(StudyCache, PurgeAtTheFirstUseOfARun) {
    const TDateTime today = now_;
    // The first three are to go. The limit counts whole days: five days before 3 January is 29
    // December, so 29 December at 00:00:01 stays, although it is more than 5 * 24 hours before
    // 10:00, and 28 December at 23:59 goes. The studies added below reach from 0.07 to 1 day back.
    std::vector<TDateTime> loaded = {EncodeDate(2024, 12, 28) + EncodeTime(23, 59, 0, 0),
                                     EncodeDate(2024, 11, 30) + EncodeTime(10, 0, 0, 0),
                                     EncodeDate(2023, 12, 31) + EncodeTime(8, 0, 0, 0),
                                     EncodeDate(2025, 1, 1) + EncodeTime(9, 0, 0, 0),
                                     EncodeDate(2024, 12, 29) + EncodeTime(0, 0, 1, 0),
                                     EncodeDate(2024, 12, 30) + EncodeTime(12, 0, 0, 0),
                                     EncodeDate(2025, 1, 2)};
    while (loaded.size() < 101) loaded.push_back(today - 0.01 * double(loaded.size()));
    const std::vector<std::string> uids = LoadStudies(root_, now_, loaded, 1);
    ASSERT_EQ(uids.size(), 101u);
    SaveIndexFiles();
    // A link in a study to be purged that leads back to the test's own folder: following it while
    // deleting would take the sentinel and the cache itself.
    fs::create_symlink(dir_.Path(), StudyFolder(root_, uids[0]) + "/outside");
    WriteText(dir_ / "sentinel", "kept");
    // Freeing the tables ends the run; the next opening counts as a first use and purges.
    FreeCacheTables();

    // LoadStudies left the clock at the last load time, so today has to be restored before the age
    // of the studies is judged.
    now_ = today;
    ASSERT_TRUE(OpenCacheTables(root_));
    // 101 studies less the three old ones gives 98, and as each study has one image, the images
    // table has the same count.
    EXPECT_EQ(StudiesTable()->RecordCount(), 98);
    EXPECT_EQ(ImagesTable()->RecordCount(), 98);
    EXPECT_EQ(StudiesTable()->Filter(), "");
    for (size_t i = 0; i < uids.size(); ++i) {
        SCOPED_TRACE(uids[i]);
        // The old studies stand first in the list, so their positions are 0, 1 and 2.
        const bool purged = i < 3;
        EXPECT_EQ(fs::exists(StudyFolder(root_, uids[i])), !purged);
        EXPECT_EQ(StudiesTable()->Locate("STUDYUID", {uids[i]}), !purged);
    }
    EXPECT_EQ(ReadText(dir_ / "sentinel"), "kept");
    // Only the study folders go; the date folder above them is shared with the studies that stay.
    EXPECT_TRUE(fs::is_directory(root_ + "CT/2005/3/7"));
    // both files saved without the three
    std::vector<std::string> kept(uids.begin() + 3, uids.end());
    std::sort(kept.begin(), kept.end());
    // Nothing here saves the tables after the opening, so the purge itself must have written both
    // files.
    EXPECT_EQ(DataFileKeys(root_ + "STUDIES.DDB", "STUDYUID"), kept);
    EXPECT_EQ(DataFileKeys(root_ + "IMAGES.DDB", "STUDYUID"), kept);
}

// A run purges once: studies that grow old later in the run stay until the next run.
TEST_F(StudyCache, NoSecondPurgeInTheSameRun) {
    const TDateTime today = now_;
    // 98 recent studies and the 3 old ones below make 101, the same numbers as in the purge test,
    // so only the run differs.
    std::vector<TDateTime> loaded(98, today);
    ASSERT_EQ(LoadStudies(root_, now_, loaded, 1).size(), 98u);
    const std::vector<TDateTime> old(3, EncodeDate(2024, 12, 1));
    const std::vector<std::string> late = LoadStudies(root_, now_, old, 200);
    ASSERT_EQ(late.size(), 3u);
    now_ = today;
    // The tables are still open from the loading, so this call opens nothing anew and must not
    // purge.
    ASSERT_TRUE(OpenCacheTables(root_));
    EXPECT_TRUE(CacheHasStudy(root_, late[0]));
    EXPECT_EQ(StudiesTable()->RecordCount(), 101);
    for (const std::string& uid : late) EXPECT_TRUE(fs::exists(StudyFolder(root_, uid)));

    SaveIndexFiles();
    // From here it is a new run: the same three studies are now removed along with their folders.
    FreeCacheTables();
    ASSERT_TRUE(OpenCacheTables(root_));
    EXPECT_EQ(StudiesTable()->RecordCount(), 98);
    for (const std::string& uid : late) EXPECT_FALSE(fs::exists(StudyFolder(root_, uid)));
}

// Values from received files and from edited index rows that would name a path outside the
// root, or through a link: nothing outside the root is read, written or deleted.
TEST_F(StudyCache, HostileValuesStayInsideTheRoot) {
    // root_ is dir/top/cache/; what lies around it must stay as it is
    fs::create_directories(dir_ / "2005/3/7");
    WriteText(dir_ / "sentinel", "outside");
    WriteText(dir_ / "top/sentinel", "outside");
    // Where the modality ../.. would lead: dir/top/cache/../../2005/3/7 is dir/2005/3/7, the date
    // folder of the default image. A file written or deleted there would show in the snapshot.
    WriteText(dir_ / "2005/3/7/sentinel", "outside");
    fs::create_directories(dir_ / "target");
    WriteText(dir_ / "target/sentinel", "outside");
    // Taken once all the sentinels exist and compared at the end of the test, so it covers the
    // steps in between. The cache folder is left out because it is meant to change.
    const std::vector<std::string> outside = Tree(dir_.Path(), dir_ / "top/cache");

    // One character more than the 64 that DICOM allows in a UID.
    const std::string long65 = "1.2.840.10008.1234567890.1234567890.1234567890.1234567890.1234567";
    ASSERT_EQ(long65.size(), 65u);
    // Some values would name another folder, such as ../.. or a text with a slash; others break
    // the form of their kind: lower case or 17 characters in a modality, an empty component in a
    // UID such as 1..2, or a quote. Where both the UID and its substitute are missing, there is
    // nothing to name the folder by.
    const struct {
        const char* name;
        Elements changes;
    } refused[] = {
        {"Modality ../..", {{Modality, "../.."}}},
        {"Modality CT/x", {{Modality, "CT/x"}}},
        {"Modality ct", {{Modality, "ct"}}},
        {"Modality of 17", {{Modality, "ABCDEFGHIJKLMNOPQ"}}},
        {"no Modality", {{Modality, std::nullopt}}},
        {"UID 1.2/../3", {{StudyUID, "1.2/../3"}}},
        {"UID ..", {{StudyUID, ".."}}},
        {"UID 1..2", {{StudyUID, "1..2"}}},
        {"UID with a quote", {{StudyUID, "1.2'3"}}},
        {"UID of 65", {{StudyUID, long65}}},
        {"Study ID with /", {{StudyUID, std::nullopt}, {StudyID, "A/../B"}}},
        {"Study ID ..", {{StudyUID, std::nullopt}, {StudyID, ".."}}},
        {"no UID, no Study ID", {{StudyUID, std::nullopt}, {StudyID, std::nullopt}}},
        {"Series UID ../x", {{SeriesUID, "../x"}}},
        {"Series Number ../x", {{SeriesUID, std::nullopt}, {SeriesNumber, "../x"}}},
        {"no series", {{SeriesUID, std::nullopt}, {SeriesNumber, std::nullopt}}},
        {"SOP UID ../../evil", {{InstanceUID, "../../evil"}}},
        {"SOP UID of 65", {{InstanceUID, long65}}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        auto image = CtImage(c.changes);
        // Both calls must refuse: one would write to disk, the other only works out the values
        // that later calls build a path from.
        EXPECT_FALSE(CacheCreateImageFile(root_, *image, true));
        TCacheImage values;
        EXPECT_FALSE(CacheImageOf(*image, values));
    }
    EXPECT_EQ(StudiesTable()->RecordCount(), 0);
    EXPECT_EQ(Tree(root_), std::vector<std::string>{});

    // a Study ID with a quote is an SH value: cached, and its filter keeps the quote a quote
    auto quoted = CtImage({{StudyUID, std::nullopt}, {StudyID, "O'B"}});
    ASSERT_EQ(Receive(*quoted), root_ + "CT/2005/3/7/1.826.20050307.O'B/1.2.3.9/1.2.3.9.1.dcm");
    ASSERT_TRUE(CacheHasStudy(root_, "1.826.20050307.O'B"));
    // The quote is doubled, so the filter still compares with a single literal, O'B, and does not
    // end at the quote.
    EXPECT_EQ(ImagesTable()->Filter(), "STUDYUID='1.826.20050307.O''B'");
    EXPECT_EQ(ImagesTable()->RecordCount(), 1);
    // Put into the filter unescaped, this text would turn it into a condition that is true for
    // stored rows; as a plain value it matches no study.
    EXPECT_FALSE(CacheHasStudy(root_, "x' or STUDYUID<>'"));

    // the file's name is a link to a file outside: the link goes, the file outside stays
    auto example = CtImage();
    const std::string file = root_ + "CT/2005/3/7/1.2.3.4.5.6.7.8.9.10.11/1.2.3.9/1.2.3.9.1.dcm";
    fs::create_directories(fs::path(file).parent_path());
    // The link stands exactly where the image is to be written; opening the name for writing would
    // follow it and overwrite the sentinel.
    fs::create_symlink(dir_ / "sentinel", file);
    ASSERT_EQ(Receive(*example, "received"), file);
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(ReadText(file), "received");

    // a series folder that is a link to a folder outside: refused, nothing written there
    const std::string series = root_ + "CT/2005/3/7/1.2.3.4.5.6.7.8.9.10.11/1.2.3.10";
    fs::create_symlink(dir_ / "target", series);
    auto linked = CtImage({{SeriesUID, "1.2.3.10"}, {InstanceUID, "1.2.3.10.1"}});
    // A folder that is a link raises an error, unlike a refused value, which gives null.
    EXPECT_EQ(ErrorOf([&] { CacheCreateImageFile(root_, *linked, true); }), "Não foi possível criar " + series + "/");
    // and a row that names a file through it reads as missing
    TCacheImage through;
    // The values themselves are well formed and accepted; only the folder on disk is wrong, so the
    // check for links has to be made when the file is used.
    ASSERT_TRUE(CacheImageOf(*linked, through));
    // A real file is put where the link leads, so that the row reads as missing because of the
    // link and not for want of a file.
    WriteText(dir_ / "target/1.2.3.10.1.dcm", "outside");
    CacheAddImage(through);
    ImagesTable()->SetFiltered(false);
    ASSERT_TRUE(ImagesTable()->Locate("INSTANCEUID", {"1.2.3.10.1"}));
    EXPECT_FALSE(CacheImageFileExists(root_));
    EXPECT_FALSE(CacheOpenImageFile(root_));
    // Removes the test's own addition, since the folder must equal the snapshot again at the end.
    fs::remove(dir_ / "target/1.2.3.10.1.dcm");

    // a link inside a study folder, to a folder outside: the purge removes the link only
    fs::create_symlink(dir_ / "target", root_ + "CT/2005/3/7/1.2.3.4.5.6.7.8.9.10.11/1.2.3.9/inside");
    // CachePurgeStudy takes no UID and works on the current row of the studies table, so the row
    // must be located first.
    ASSERT_TRUE(StudiesTable()->Locate("STUDYUID", {"1.2.3.4.5.6.7.8.9.10.11"}));
    CachePurgeStudy(root_);
    EXPECT_FALSE(fs::exists(root_ + "CT/2005/3/7/1.2.3.4.5.6.7.8.9.10.11"));
    EXPECT_FALSE(StudiesTable()->Locate("STUDYUID", {"1.2.3.4.5.6.7.8.9.10.11"}));

    // rows of edited index files naming paths outside: "../../" and worse
    const struct {
        const char* study;
        const char* type;
        const char* series;
        const char* instance;
    } rows[] = {{"../../", "CT", "1.2.3.9", "9.1"},
                {"1.2.3", "../..", "..", "sentinel"},
                {"..", "CT", "..", "9.2"},
                {"1.2.3.4", "CT", "../../../../../..", "9.3"}};
    {
        TPlmDBTable& studies = *StudiesTable();
        TPlmDBTable& images = *ImagesTable();
        images.SetFiltered(false);
        // Filled in field by field, which goes round the checks CacheImageOf makes, as an edited
        // index file would.
        for (const auto& r : rows) {
            studies.Append();
            studies.FieldByName("STUDYUID").SetAsString(r.study);
            studies.FieldByName("STUDIES_IMAGE_TYPE").SetAsString(r.type);
            studies.FieldByName("STUDIESDATE").SetAsDateTime(EncodeDate(2005, 3, 7));
            studies.FieldByName("LOADDATE").SetAsDateTime(EncodeDate(2020, 1, 1));
            studies.Post();
            images.Append();
            images.FieldByName("STUDYUID").SetAsString(r.study);
            images.FieldByName("SERIESUID").SetAsString(r.series);
            images.FieldByName("INSTANCEUID").SetAsString(r.instance);
            images.FieldByName("IMGNO").SetAsInteger(1);
            images.FieldByName("IMAGETYPE").SetAsString(r.type);
            images.FieldByName("IMAGEDATE").SetAsDateTime(EncodeDate(2005, 3, 7));
            images.Post();
        }
        // Writes the data files directly, with the same scripts the cache uses, so the reopening
        // below accepts them and takes these rows as its own.
        WriteDataFile(studies.DataFileName(), studies, Joined(GbkStudiesCacheScript, std::size(GbkStudiesCacheScript)));
        WriteDataFile(images.DataFileName(), images, Joined(GbkImagesCacheScript, std::size(GbkImagesCacheScript)));
    }
    FreeCacheTables();
    ASSERT_TRUE(OpenCacheTables(root_));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.study);
        ImagesTable()->SetFiltered(false);
        // Makes the row current in the images table for the two calls below, which read their path
        // from it.
        ASSERT_TRUE(ImagesTable()->Locate("INSTANCEUID", {r.instance}));
        EXPECT_FALSE(CacheImageFileExists(root_));
        EXPECT_FALSE(CacheOpenImageFile(root_));
        EXPECT_FALSE(CacheHasStudy(root_, r.study));
        ASSERT_TRUE(StudiesTable()->Locate("STUDYUID", {r.study}));
        // The row goes even though its values name no folder that may be deleted, so such a study
        // does not stay in the index for good.
        CachePurgeStudy(root_);
        EXPECT_FALSE(StudiesTable()->Locate("STUDYUID", {r.study}));
    }
    // Compares everything around the cache folder with the snapshot, contents and link targets
    // included, after all the steps above.
    EXPECT_EQ(Tree(dir_.Path(), dir_ / "top/cache"), outside);
    // the quoted study, inside the root, is still there
    EXPECT_TRUE(CacheHasStudy(root_, "1.826.20050307.O'B"));
}

// A loader reads relative paths while the cache works: the current folder never moves.
TEST_F(StudyCache, NoRoutineChangesTheCurrentFolder) {
    fs::create_directories(dir_ / "work/rel");
    WriteText(dir_ / "wanted.json", R"([{"file": "probe.dcm", "elements": {"Modality": "CT", "PatientName": "PROBE"}}])");
    ASSERT_EQ(RunPython(SourcePath("tests/study/cache_oracle.py"), {"make", dir_ / "work/rel", dir_ / "wanted.json"},
                        " 2>&1")
                  .ExitCode,
              0);
    fs::create_directories(dir_ / "work/cache");
    // The current folder belongs to the whole process, so it is remembered here and restored at
    // the end for the tests that follow.
    const std::string start = Cwd();
    ASSERT_EQ(chdir((dir_ / "work").c_str()), 0);
    // Read back from the system, so the later comparisons use its spelling even if the path to the
    // test's folder contains links.
    const std::string work = Cwd();
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, failures{0};
    // Loads a file by a relative path without pause. A folder changed and changed back within one
    // cache call would escape the checks after each call, but can make a load here fail.
    std::thread loader([&] {
        while (!stop) {
            TDicomDataset dataset;
            bool ok = false;
            // An exception leaving a thread's function ends the whole program, so it is counted as
            // a failed read.
            try {
                ok = dataset.LoadFromFile("rel/probe.dcm") && dataset.Attributes->GetString(0x0010, 0x0010) == "PROBE";
            } catch (const std::exception&) {
            }
            ++(ok ? reads : failures);
        }
    });
    std::vector<std::string> moved;
    auto check = [&](const char* step) {
        if (Cwd() != work) moved.push_back(step);
    };
    // A std::thread destroyed while still joinable terminates the program. An ASSERT below returns
    // early, so this object, declared after the thread and destroyed before it, stops and joins it
    // on every way out.
    struct Joiner {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Joiner() {
            stop = true;
            // On the normal path the thread has already been joined, and joining a second time
            // would throw.
            if (thread.joinable()) thread.join();
        }
    } joiner{stop, loader};
    // a relative root, as the study table may hold it
    for (int round = 0; round < 20; ++round) {
        auto image = CtImage({{InstanceUID, "1.2.3.9." + std::to_string(round + 1)}});
        // The root is spelled three ways in this loop: with a backslash, with no separator and
        // with a slash. All must count as the same root, or the open tables would refuse it.
        auto file = CacheCreateImageFile("cache\\", *image, true);
        check("CacheCreateImageFile");
        if (!file) break;
        file->WriteBuffer("x", 1);
        file->Commit();
        EXPECT_TRUE(CacheHasStudy("cache", "1.2.3.4.5.6.7.8.9.10.11"));
        check("CacheHasStudy");
        EXPECT_TRUE(CacheOpenImageFile("cache"));
        check("CacheOpenImageFile");
        EXPECT_TRUE(CacheImageFileExists("cache/"));
        check("CacheImageFileExists");
    }
    ASSERT_TRUE(StudiesTable()->Locate("STUDYUID", {"1.2.3.4.5.6.7.8.9.10.11"}));
    CachePurgeStudy("cache");
    check("CachePurgeStudy");
    fs::create_directories("cache/CT/x");
    // The relative folder must be handled without entering it; the check at the end makes sure
    // that the subfolder really went.
    DeleteFilesByMask("cache/CT/", "*.*", true);
    check("DeleteFilesByMask");
    while (reads < 50 && failures == 0) std::this_thread::yield();
    // The loader is stopped before the folder is changed back, since its relative path would no
    // longer lead to the file.
    stop = true;
    loader.join();
    ASSERT_EQ(chdir(start.c_str()), 0);
    EXPECT_EQ(ImagesTable()->RecordCount(), 0);
    EXPECT_EQ(moved, std::vector<std::string>{});
    EXPECT_EQ(failures, 0);
    EXPECT_GT(reads, 0);
    // A relative root is stored as an absolute path with a closing separator, so a later change of
    // the current folder does not redirect the tables.
    EXPECT_EQ(StudiesTable()->DataFileDirectory(), work + "/cache/");
    EXPECT_FALSE(fs::exists(dir_ / "work/cache/CT/x"));
}

// The two routines that do change the current folder, for the library's users.
TEST_F(StudyCache, ChangeDirRoutines) {
    const std::string start = Cwd();
    // A missing folder gives false, is not created, and leaves the current folder where it was.
    EXPECT_FALSE(ChangeDirIfExists(dir_ / "missing"));
    EXPECT_EQ(Cwd(), start);
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
    // A name with a backslash: ForceCurrentDir must take it as a separator and make both a and b,
    // not one folder with a backslash in its name.
    std::string windows = dir_ / "a\\b";
    ForceCurrentDir(windows);
    EXPECT_EQ(Cwd(), dir_ / "a/b");
    ASSERT_EQ(chdir(start.c_str()), 0);
    EXPECT_TRUE(ChangeDirIfExists(dir_ / "a"));
    EXPECT_EQ(Cwd(), dir_ / "a");
    WriteText(dir_ / "file", "x");
    // A file stands where a folder would have to be made, so the call throws; the check below
    // shows that the current folder is still a, not somewhere halfway.
    EXPECT_EQ(ErrorOf([&] { ForceCurrentDir(dir_ / "file/sub"); }), "Não foi possível criar " + dir_ / "file/sub");
    EXPECT_FALSE(ChangeDirIfExists(dir_ / "file"));
    EXPECT_EQ(Cwd(), dir_ / "a");
    ASSERT_EQ(chdir(start.c_str()), 0);
}

// Oracle: the files listed by hand that each mask leaves.
TEST_F(StudyCache, DeleteFilesByMask) {
    fs::create_directories(dir_ / "target");
    WriteText(dir_ / "target/sentinel", "outside");
    // Rebuilds the same tree for each case: names that differ in case and extension, two levels of
    // subfolders, and two links to a folder outside that must never be entered.
    auto make = [&](const std::string& folder) {
        fs::remove_all(folder);
        fs::create_directories(folder + "/sub/deeper");
        for (const char* name : {"a.dcm", "B.DCM", "c.txt", "noext", "sub/d.dcm", "sub/deeper/e.dcm"})
            WriteText(folder + "/" + name, "x");
        fs::create_symlink(dir_ / "target", folder + "/link.dcm");
        fs::create_symlink(dir_ / "target", folder + "/sub/dirlink");
        // No write permission, so an ordinary user cannot remove e.dcm from it; the recursive
        // cases expect the routine to get past this.
        chmod((folder + "/sub/deeper").c_str(), 0555);
    };
    const std::string folder = dir_ / "f";
    // Case does not count, so *.dcm takes B.DCM too, and a matching link is itself removed. As in
    // Windows, *.* also matches noext. With *.dcm and recursion, sub/dirlink does not match and
    // stays, so sub is not empty and cannot be removed: hence the error.
    const struct {
        const char* mask;
        bool recursive;
        std::vector<std::string> left;  // relative, sorted
        const char* error;              // "" : none
    } cases[] = {
        {"*.dcm", false, {"c.txt", "noext", "sub", "sub/d.dcm", "sub/deeper", "sub/deeper/e.dcm", "sub/dirlink"}, ""},
        {"?.txt", false,
         {"B.DCM", "a.dcm", "link.dcm", "noext", "sub", "sub/d.dcm", "sub/deeper", "sub/deeper/e.dcm", "sub/dirlink"},
         ""},
        {"*.*", true, {}, ""},
        {"*", true, {}, ""},
        {"*.dcm", true, {"c.txt", "noext", "sub", "sub/dirlink"}, "Cannot remove folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mask) + (c.recursive ? " recursive" : ""));
        make(folder);
        // Passed with a closing backslash, though the error text is expected with forward slashes.
        const std::string error = ErrorOf([&] { DeleteFilesByMask(folder + "\\", c.mask, c.recursive); });
        if (*c.error)
            EXPECT_EQ(error.rfind(std::string(c.error) + " \"" + folder + "/sub/\"", 0), 0u) << error;
        else
            EXPECT_EQ(error, "(no exception)");
        std::vector<std::string> left;
        for (const std::string& entry : Tree(folder)) {
            // An entry is a kind, a path and perhaps contents or a target, as in "file /x/f/c.txt
            // x". What follows the folder up to the next space is the relative name, here c.txt;
            // the names used have no spaces.
            const size_t start = entry.find(folder + "/") + folder.size() + 1;
            left.push_back(entry.substr(start, entry.find(' ', start) - start));
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left);
        EXPECT_TRUE(fs::is_directory(folder));
        // Gives back the write permission where the folder is left, or an ordinary user could not
        // clear the tree for the next case.
        if (fs::is_directory(folder + "/sub/deeper")) chmod((folder + "/sub/deeper").c_str(), 0755);
        EXPECT_EQ(ReadText(dir_ / "target/sentinel"), "outside");
    }
    EXPECT_EQ(ErrorOf([&] { DeleteFilesByMask(folder, "../*", true); }),
              "DeleteFilesByMask: the mask \"../*\" names another folder");
    // A missing folder has nothing to delete and is no error.
    EXPECT_EQ(ErrorOf([&] { DeleteFilesByMask(dir_ / "missing", "*.*", true); }), "(no exception)");
    fs::create_symlink(dir_ / "target", dir_ / "folderlink");
    // The folder itself is a link: with this mask, following it would empty the folder it leads
    // to, so the call must throw.
    EXPECT_NE(ErrorOf([&] { DeleteFilesByMask(dir_ / "folderlink/", "*.*", true); }), "(no exception)");
    EXPECT_EQ(ReadText(dir_ / "target/sentinel"), "outside");
}

// What body gives when run without root's rights (as nobody in a child process when the
// tests run as root).
template <typename Body>
int Unprivileged(Body body) {
    // Root passes over the permission bits, so a read-only folder would not stop it; other users
    // can run the body as they are.
    if (geteuid() != 0) return body();
    const pid_t pid = fork();
    if (pid == 0) {
        // The group goes first: once the user has changed, the process no longer has the right to
        // change its group. 99 tells this failure apart from the body's own results.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
        // Leaves with _exit, so the child runs no exit handlers and does not flush the parent's
        // copied output buffers. The result travels as an exit status, so it must lie within 0 to
        // 255.
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and is reported as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(StudyCache, BadRoots) {
    auto image = CtImage();
    // missing: nothing made
    EXPECT_FALSE(OpenCacheTables(dir_ / "missing"));
    EXPECT_FALSE(CacheCreateImageFile(dir_ / "missing", *image, true));
    EXPECT_FALSE(CacheHasStudy(dir_ / "missing", "1.2.3.4.5.6.7.8.9.10.11"));
    // A missing root is refused, not made, and the failed calls above leave no tables open, so the
    // folder can still be used once it exists.
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
    EXPECT_FALSE(StudiesTable());
    // made later, its index files are read
    fs::create_directories(dir_ / "missing");
    WriteText(dir_ / "missing/STUDIES.DDB", "not a data set");
    // That an error comes at all shows that the index file was read, and that the earlier refusals
    // were not remembered.
    EXPECT_NE(ErrorOf([&] { OpenCacheTables(dir_ / "missing"); }), "(no exception)");
    fs::remove(dir_ / "missing/STUDIES.DDB");
    EXPECT_TRUE(OpenCacheTables(dir_ / "missing"));
    FreeCacheTables();
    // a file
    WriteText(dir_ / "file", "x");
    EXPECT_FALSE(OpenCacheTables(dir_ / "file"));
    EXPECT_FALSE(CacheCreateImageFile(dir_ / "file", *image, true));
    EXPECT_EQ(ReadText(dir_ / "file"), "x");
    FreeCacheTables();
    // empty
    EXPECT_FALSE(OpenCacheTables(""));
    EXPECT_FALSE(CacheCreateImageFile("", *image, true));
    // a file where a folder of the path goes
    WriteText(root_ + "CT", "x");
    EXPECT_EQ(ErrorOf([&] { CacheCreateImageFile(root_, *image, true); }), "Não foi possível criar " + root_ + "CT/");
    // The folder could not be made, so no row may remain for an image that has no file.
    EXPECT_EQ(ImagesTable()->RecordCount(), 0);
    fs::remove(root_ + "CT");
    // the tables serve their first root
    EXPECT_FALSE(OpenCacheTables(dir_ / "other"));
    EXPECT_TRUE(OpenCacheTables(root_));
    FreeCacheTables();
    // read-only
    fs::create_directories(dir_ / "readonly");
    // Lets the unprivileged child pass through the test's folder; otherwise it would fail there
    // and never reach the read-only one.
    chmod(dir_.Path().c_str(), 0755);
    chmod((dir_ / "readonly").c_str(), 0555);
    const std::string readonly = dir_ / "readonly/";
    // In a forked child a failed EXPECT would not be counted by the parent, so the body returns 0
    // or 1 and prints the unexpected text itself.
    EXPECT_EQ(Unprivileged([&] {
                  const std::string error = ErrorOf([&] { CacheCreateImageFile(readonly, *image, true); });
                  if (error == "Não foi possível criar " + readonly + "CT/") return 0;
                  fprintf(stderr, "%s\n", error.c_str());
                  return 1;
              }),
              0);
    EXPECT_EQ(Tree(readonly), std::vector<std::string>{});
    // corrupt index files: the reader's error
    WriteText(root_ + "STUDIES.DDB", std::string("\x09\x28\x04\x10\xff\xff", 6));
    // Takes the reader's own message as the expected text, so the test does not depend on its
    // wording, only on its being passed on unchanged.
    const std::string reader = ErrorOf([&] { ReadDataFile(root_ + "STUDIES.DDB"); });
    ASSERT_NE(reader, "(no exception)");
    EXPECT_EQ(ErrorOf([&] { OpenCacheTables(root_); }), reader);
    EXPECT_FALSE(StudiesTable());
    // Creating an image opens the tables first and meets the same error; the damaged file must
    // stay byte for byte as it was and not be replaced by an empty index.
    EXPECT_EQ(ErrorOf([&] { CacheCreateImageFile(root_, *image, true); }), reader);
    EXPECT_EQ(ReadText(root_ + "STUDIES.DDB"), std::string("\x09\x28\x04\x10\xff\xff", 6));
}

} // namespace
} // namespace vistrel
