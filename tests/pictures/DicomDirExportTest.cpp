// The file-set export. Oracles: pydicom's FileSet and reader (dicomdir_export_oracle.py),
// dcdirdmp and dciodvfy (dicom3tools), dcmdump, dcmdjpeg and dcmgpdir (DCMTK) on the
// DICOMDIR and the files written; sources made by pydicom (dicomdir_fixtures.py).
#include <gtest/gtest.h>

#include <algorithm>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_FrameRender.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/pictures/DCM_DicomDirExport.h"
#include "platform/graphics/DCM32.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/SysUtils.h"
#include "tests/pictures/ExportTestTools.h"

namespace vistrel {
namespace {

using namespace vistrel::test;

// The modes used on a DICOMDIR are tree, find, records and icons. The psnr mode compares two image
// files, so the tests run it through RunPython directly.
std::string Oracle(const std::string& mode, const std::string& dicomdir) {
    return RunPython(SourcePath("tests/pictures/dicomdir_export_oracle.py"), {mode, dicomdir}).Output;
}

// Returns the lines that begin with "Error", leaving warnings out. They are sorted because one
// test searches the result with binary_search and another compares it with a list in fixed order.
std::vector<std::string> DciodvfyErrors(const std::string& file) {
    std::vector<std::string> errors;
    for (const std::string& line : Lines(RunCommand("dciodvfy " + Quote(file) + " 2>&1").Output))
        if (line.rfind("Error", 0) == 0) errors.push_back(line);
    std::sort(errors.begin(), errors.end());
    return errors;
}

// dcdirdmp reads the whole file set without complaint.
void ExpectDcdirdmpReads(const std::string& dicomdir) {
    // Searching for "rror" finds both "Error" and "error". The exit code alone is not relied on,
    // as a tool may report trouble and still return 0.
    CommandResult dump = RunCommand("dcdirdmp " + Quote(dicomdir) + " 2>&1");
    EXPECT_EQ(dump.ExitCode, 0) << dump.Output;
    EXPECT_EQ(dump.Output.find("rror"), std::string::npos) << dump.Output;
}

// One line for each image, giving its path from the patient down. DOE^JANE appears with two IDs
// and must stay two patients, so the name alone is not enough to match a record. The text is
// compared with our DICOMDIR and with the one dcmgpdir makes of the same files.
const char* const FileSetTree =
    "PATIENT DOE^JANE|A1 / STUDY 1.2.826.0.1.3680043.10.543.1 / SERIES 1.2.826.0.1.3680043.10.543.1.1 / IMAGE FILE0\n"
    "PATIENT DOE^JANE|A1 / STUDY 1.2.826.0.1.3680043.10.543.1 / SERIES 1.2.826.0.1.3680043.10.543.1.1 / IMAGE FILE1\n"
    "PATIENT DOE^JANE|A1 / STUDY 1.2.826.0.1.3680043.10.543.1 / SERIES 1.2.826.0.1.3680043.10.543.1.2 / IMAGE FILE2\n"
    "PATIENT DOE^JANE|B2 / STUDY 1.2.826.0.1.3680043.10.543.2 / SERIES 1.2.826.0.1.3680043.10.543.2.1 / IMAGE FILE3\n"
    "PATIENT ROE^RICHARD|R1 / STUDY 1.2.826.0.1.3680043.10.543.3 / SERIES 1.2.826.0.1.3680043.10.543.3.1 / IMAGE "
    "FILE4\n"
    "PATIENT ROE^RICHARD|R1 / STUDY 1.2.826.0.1.3680043.10.543.4 / SERIES 1.2.826.0.1.3680043.10.543.4.1 / IMAGE "
    "FILE5\n";

// Two patients of one name, a patient with two studies, a study without a date, two
// series of one study, a multi-frame image, 8-bit US, 16-bit CT and RGB.
TEST(DicomDirExport, FileSetReadsAlikeInEveryPeer) {
    const std::vector<std::string>& sources = ExportFixtures("fileset");
    // The number is asserted because the file names and expectations below refer to the sources by
    // index.
    ASSERT_EQ(sources.size(), 6u);
    auto list = ListOf(sources);
    TempFolder dir;
    // This folder does not exist yet; the export has to create it.
    const std::string out = dir / "disc";
    ASSERT_TRUE(SaveDatasetsAsDicomDir(*list, out, false));
    const std::string dicomdir = out + "/DICOMDIR";
    // A file is named "FILE" and its index in the list, so FILE3 can be compared with sources[3].
    EXPECT_EQ(NamesIn(out), (std::set<std::string>{"DICOMDIR", "FILE0", "FILE1", "FILE2", "FILE3", "FILE4", "FILE5"}));

    EXPECT_EQ(Oracle("tree", dicomdir), FileSetTree);
    // This order fits the way records are added. The export goes from the last data set to the
    // first: FILE5 and FILE4 bring in ROE^RICHARD, FILE3 the second DOE^JANE, and FILE2 to FILE0
    // the first. New patients go to the end, while a lower record goes right behind its parent,
    // which puts FILE4 before FILE5 again.
    EXPECT_EQ(Oracle("find", dicomdir), "FILE4 found\nFILE5 found\nFILE3 found\nFILE0 found\nFILE1 found\nFILE2 found\n");
    ExpectDcdirdmpReads(dicomdir);
    EXPECT_EQ(DciodvfyErrors(dicomdir), std::vector<std::string>{});
    for (size_t i = 0; i < sources.size(); ++i) {
        // The sources may have faults of their own. An exported file passes if dciodvfy reports
        // nothing that it did not already report for its source.
        const std::vector<std::string> before = DciodvfyErrors(sources[i]);
        for (const std::string& error : DciodvfyErrors(out + "/FILE" + std::to_string(i)))
            EXPECT_TRUE(std::binary_search(before.begin(), before.end(), error)) << "FILE" << i << ": " << error;
    }

    // DCMTK's own DICOMDIR of our files (its syntax check relaxed for the JPEG files,
    // the missing study date invented) holds the same tree.
    TempFolder peer;
    // The copies leave our DICOMDIR behind, so dcmgpdir builds its own from the image files alone.
    std::string files;
    for (size_t i = 0; i < sources.size(); ++i) {
        const std::string name = "FILE" + std::to_string(i);
        std::filesystem::copy_file(out + "/" + name, peer / name);
        files += " " + name;
    }
    // The command runs inside the folder, so the files can be given by bare names such as FILE0,
    // which are the file IDs the tree expects.
    CommandResult made = RunCommand("cd " + Quote(peer.Path()) + " && dcmgpdir -q -Nxc +I" + files + " 2>&1");
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    EXPECT_EQ(Oracle("tree", peer / "DICOMDIR"), FileSetTree);
}

// CT in explicit VR little endian; 8-bit US as JPEG baseline marked lossy, its pixels
// close to the source once dcmdjpeg decodes them.
TEST(DicomDirExport, TransferSyntaxesAndLossyMarks) {
    const std::vector<std::string>& sources = ExportFixtures("fileset");
    ASSERT_EQ(sources.size(), 6u);
    auto list = ListOf(sources);
    TempFolder dir;
    ASSERT_TRUE(SaveDatasetsAsDicomDir(*list, dir.Path(), false));
    // Prints just four elements: the transfer syntax (0002,0010), the lossy flag (0028,2110), the
    // method (0028,2114) and the ratio (0028,2112).
    auto dump = [&](const std::string& name) {
        return RunCommand("dcmdump +P 0002,0010 +P 0028,2110 +P 0028,2114 +P 0028,2112 " + Quote(dir / name) + " 2>&1")
            .Output;
    };
    const std::string ct = dump("FILE0");
    EXPECT_NE(ct.find("=LittleEndianExplicit"), std::string::npos) << ct;
    // The names of the method and ratio elements begin with the same words, so this one search
    // rules out all three marks.
    EXPECT_EQ(ct.find("LossyImageCompression"), std::string::npos) << ct;
    for (const char* name : {"FILE3", "FILE4", "FILE5"}) {
        const std::string us = dump(name);
        // A lossy file needs the whole set: the JPEG syntax, the flag 01, the method for JPEG and
        // a ratio. A viewer learns from these marks that the pixels are no longer the original
        // ones.
        EXPECT_NE(us.find("=JPEGBaseline"), std::string::npos) << name << us;
        EXPECT_NE(us.find("(0028,2110) CS [01]"), std::string::npos) << name << us;
        EXPECT_NE(us.find("(0028,2114) CS [ISO_10918_1]"), std::string::npos) << name << us;
        EXPECT_NE(us.find("LossyImageCompressionRatio"), std::string::npos) << name << us;
    }
    // The decoded copy is put beside the exported files, after the checks on them are done.
    CommandResult decoded = RunCommand("dcmdjpeg " + Quote(dir / "FILE3") + " " + Quote(dir / "us.dcm") + " 2>&1");
    ASSERT_EQ(decoded.ExitCode, 0) << decoded.Output;
    const std::string psnr =
        RunPython(SourcePath("tests/pictures/dicomdir_export_oracle.py"), {"psnr", sources[3], dir / "us.dcm"}).Output;
    // An empty output would make std::stod throw; reading it as "0" turns it into an ordinary
    // failure with the output shown. The pixels may differ, since JPEG loses some detail, but not
    // by more than 40 dB allows.
    EXPECT_GE(std::stod(psnr.empty() ? "0" : psnr), 40.0) << psnr;
}

// Images of up to 8 bits that JPEG baseline cannot hold (1-bit, signed) are written
// in explicit VR little endian with their pixels as they were.
TEST(DicomDirExport, ImagesJpegCannotHoldAreWrittenUncompressed) {
    const std::vector<std::string>& sources = ExportFixtures("oddbits");
    ASSERT_EQ(sources.size(), 2u);
    auto list = ListOf(sources);
    TempFolder dir;
    ASSERT_TRUE(SaveDatasetsAsDicomDir(*list, dir.Path(), false));
    // One line for each image: both must be in the directory even though they are stored
    // differently from other images of up to 8 bits.
    EXPECT_EQ(Lines(Oracle("tree", dir / "DICOMDIR")).size(), 2u);
    for (size_t i = 0; i < sources.size(); ++i) {
        const std::string file = dir / ("FILE" + std::to_string(i));
        const std::string syntax = RunCommand("dcmdump +P 0002,0010 " + Quote(file) + " 2>&1").Output;
        EXPECT_NE(syntax.find("=LittleEndianExplicit"), std::string::npos) << file << syntax;
        // The exact figure is asked for here, where the JPEG test accepts anything from 40 up,
        // because an uncompressed copy may not change a single pixel.
        EXPECT_EQ(RunPython(SourcePath("tests/pictures/dicomdir_export_oracle.py"), {"psnr", sources[i], file}).Output,
                  "99.00\n")
            << file;
    }
}

// Returns the first line that has both the record type and the key. If none has, the text returned
// says so; it then fails the caller's search and appears in the message.
std::string RecordLine(const std::string& records, const std::string& type, const std::string& key) {
    for (const std::string& line : Lines(records))
        if (line.find("DirectoryRecordType=" + type) != std::string::npos && line.find(key) != std::string::npos)
            return line;
    return "(no " + type + " record with " + key + ")";
}

// The record fields, read back by pydicom: the series date stands in for a missing
// study date, the file set carries the File-set ID setting.
TEST(DicomDirExport, RecordsCarryTheFieldsOfTheirLevel) {
    auto list = ListOf(ExportFixtures("fileset"));
    TempFolder dir;
    ASSERT_TRUE(SaveDatasetsAsDicomDir(*list, dir.Path(), false));
    const std::string records = Oracle("records", dir / "DICOMDIR");
    // Expected is searched as one piece of the record's line, so its fields must be next to each
    // other and in this order.
    struct TCase {
        const char* Type;
        const char* Key;
        const char* Expected;
    };
    // ST1 is listed twice because two separate stretches of its line are checked. It keeps its own
    // date, 20260101, though a series dated 20250505 is there, while ST3 shows the date taken from
    // the series. FILE0 and FILE3 show that the record names the syntax of the written file:
    // explicit little endian for one, JPEG baseline for the other.
    const TCase cases[] = {
        {"PATIENT", "PatientID=B2", "PatientName=DOE^JANE PatientID=B2 PatientBirthDate=19700101 PatientSex=F"},
        {"STUDY", "StudyID=ST3", "StudyDate=20250505 StudyTime=101010 AccessionNumber=ACC3"},
        {"STUDY", "StudyID=ST1", "StudyDate=20260101 StudyTime=080000 AccessionNumber=ACC1"},
        {"STUDY", "StudyID=ST1", "ReferringPhysicianName=HOUSE^G StudyDescription=Study 1"},
        {"SERIES", "Series 1.2", "SeriesDate=20250505 SeriesTime=101010 Modality=CT SeriesDescription=Series 1.2"},
        {"IMAGE", "FILE0",
         "ReferencedFileID=FILE0 ReferencedSOPClassUIDInFile=1.2.840.10008.5.1.4.1.1.2 "
         "ReferencedSOPInstanceUIDInFile=1.2.826.0.1.3680043.10.543.1.1.1 "
         "ReferencedTransferSyntaxUIDInFile=1.2.840.10008.1.2.1 ImageType=['ORIGINAL', 'PRIMARY', 'AXIAL'] "
         "ContentDate=20250505 ContentTime=101011 InstanceNumber=1 IconImageSequence=[1]"},
        {"IMAGE", "FILE3", "ReferencedTransferSyntaxUIDInFile=1.2.840.10008.1.2.4.50"},
    };
    for (const TCase& c : cases)
        EXPECT_NE(RecordLine(records, c.Type, c.Key).find(c.Expected), std::string::npos)
            << c.Type << " " << c.Key << "\n" << records;
    // no place name in this system
    EXPECT_EQ(records.find("(2813, 0123)"), std::string::npos) << records;

    // The file is read back with our own reader too, for elements that the records do not show.
    TDicomDataset back;
    ASSERT_TRUE(back.LoadFromFile(dir / "DICOMDIR"));
    EXPECT_EQ(back.Attributes->GetString(0x0004, 0x1130), "CORVATEK");
    // The consistency flag (0004,1212) is 0, which in a DICOMDIR means that no inconsistencies are
    // known.
    EXPECT_EQ(back.Attributes->GetInteger(0x0004, 0x1212), 0);
    // (FFFC,FFFC) is the trailing padding element, which must be present at the end of the data
    // set.
    EXPECT_NE(back.Attributes->Find(0xFFFC, 0xFFFC), nullptr);
}

// Records are matched within their parent: a study UID met again under another
// patient makes a new STUDY record there.
TEST(DicomDirExport, StudiesAndSeriesMatchOnlyUnderTheirParent) {
    // The record sequence (0004,1220) stands alone here, without a file or a parent, so the
    // matching can be tested on records in memory. It is a flat list; the level of a record
    // follows from its type and position.
    TDicomAttribute records(nullptr, 0x0004, 0x1220);
    // Sets just the patient's name and ID, the study and series UIDs, the study ID "1" and the
    // series number 1. There are no pixels, so no icon is involved.
    auto dataset = [](const char* name, const char* id, const char* study, const char* series) {
        auto d = std::make_unique<TDicomDataset>();
        d->Attributes->SetString(0x0010, 0x0010, name);
        d->Attributes->SetString(0x0010, 0x0020, id);
        d->Attributes->SetString(0x0020, 0x000D, study);
        d->Attributes->SetString(0x0020, 0x0010, "1");
        d->Attributes->SetString(0x0020, 0x000E, series);
        d->Attributes->SetInteger(0x0020, 0x0011, 1);
        return d;
    };
    // The first and third data sets are identical, so the third must add an IMAGE record and
    // nothing else. The second has the same study and series UIDs but another patient, so it needs
    // records of its own at all levels.
    auto a = dataset("A^A", "1", "1.1", "1.1.1");
    auto b = dataset("B^B", "2", "1.1", "1.1.1");
    auto c = dataset("A^A", "1", "1.1", "1.1.1");
    AddDicomDirPatient(records, *a, "FILE0", "Clinica Sao Jose");
    AddDicomDirPatient(records, *b, "FILE1");
    AddDicomDirPatient(records, *c, "FILE2");
    std::vector<std::string> types;
    // The type is joined with the file ID (0004,1500). Records above the image have no file ID,
    // which explains the space at the end of "PATIENT ".
    for (int i = 0; i < records.GetCount(); ++i)
        types.push_back(records.GetItem(i)->GetString(0x0004, 0x1430) + " " +
                        records.GetItem(i)->GetString(0x0004, 0x1500));
    // A new image goes right behind its SERIES record, so FILE2 comes before FILE0 although it was
    // added later. The full export works backwards through its list, which turns this into rising
    // order. The second patient follows after all the records of the first.
    EXPECT_EQ(types, (std::vector<std::string>{"PATIENT ", "STUDY ", "SERIES ", "IMAGE FILE2", "IMAGE FILE0",
                                               "PATIENT ", "STUDY ", "SERIES ", "IMAGE FILE1"}));
    // the place name goes into the new STUDY record only
    EXPECT_EQ(records.GetItem(1)->GetString(0x2813, 0x0123), "Clinica Sao Jose");
    EXPECT_EQ(records.GetItem(6)->Find(0x2813, 0x0123), nullptr);
    // The indices lead downwards: the patient is at 5, its study is looked for from there and
    // found at 6, and its series at 7. The study at index 1 has the same UID but belongs to the
    // other patient and must be passed over.
    EXPECT_EQ(FindDicomDirPatient(records, *b->Attributes), 5);
    EXPECT_EQ(FindDicomDirStudy(records, *b->Attributes, 5), 6);
    EXPECT_EQ(FindDicomDirSeries(records, *b->Attributes, 6), 7);
    // With the series number changed to 2 the unchanged UID is no longer enough, and -1 means that
    // no record matches.
    b->Attributes->SetInteger(0x0020, 0x0011, 2);
    EXPECT_EQ(FindDicomDirSeries(records, *b->Attributes, 6), -1);
    // The parent index decides where to look. Given patient 0, the search finds that patient's
    // study at 1, even though the data set names the other patient.
    EXPECT_EQ(FindDicomDirStudy(records, *b->Attributes, 0), 1);
}

// Icons read back by pydicom: a 512 x 256 image fills the top half at scale 0.25 and
// leaves the bottom half black; solid colours give their grey levels.
TEST(DicomDirExport, IconsScaleIntoTheTopLeftInGrey) {
    const std::vector<std::string>& sources = ExportFixtures("icons");
    ASSERT_EQ(sources.size(), 4u);
    auto list = ListOf(sources);
    TempFolder dir;
    ASSERT_TRUE(SaveDatasetsAsDicomDir(*list, dir.Path(), false));
    // Each line of the script gives the file name and five fields: the icon's two sides, the mean
    // grey of the top half, the mean grey of the bottom half, and a single grey level.
    std::map<std::string, std::vector<std::string>> icons;
    for (const std::string& line : Lines(Oracle("icons", dir / "DICOMDIR"))) {
        std::istringstream in(line);
        std::string file;
        in >> file;
        for (std::string field; in >> field;) icons[file].push_back(field);
    }
    TPlmBitmap32 rendered;
    // The source is rendered again at full size, so the expected mean comes from the image and not
    // from the icon being tested.
    ASSERT_TRUE(DrawToBitmap32(*list->GetItem(0)->Attributes->ImageData(), rendered, false));
    ASSERT_EQ(rendered.Width(), 512);
    double sum = 0;
    for (uint8_t v : BitmapGreyPixels(rendered)) sum += v;
    // The mean is taken over all 131072 pixels. Scaling to 128 x 64 should keep it nearly the
    // same, hence the tolerance of 2 grey levels below.
    const double mean = sum / (512.0 * 256.0);
    ASSERT_EQ(icons["FILE0"].size(), 5u);
    EXPECT_EQ(icons["FILE0"][0], "128");
    EXPECT_EQ(icons["FILE0"][1], "128");
    EXPECT_NEAR(std::stod(icons["FILE0"][2]), mean, 2.0);
    EXPECT_EQ(icons["FILE0"][3], "0.00");
    // These are 30, 59 and 11 hundredths of 255 with the fraction dropped: 76.5 gives 76, 150.45
    // gives 150 and 28.05 gives 28. That fits pure red, green and blue.
    const std::pair<const char*, const char*> solids[] = {{"FILE1", "76"}, {"FILE2", "150"}, {"FILE3", "28"}};
    for (const auto& [file, level] : solids) {
        ASSERT_EQ(icons[file].size(), 5u) << file;
        EXPECT_EQ(icons[file][4], level) << file;
        // The bottom half has the full level as well, so the small image was enlarged to the whole
        // icon: a factor of 8 takes 16 pixels to 128.
        EXPECT_EQ(icons[file][3], std::string(level) + ".00") << file << ": scaled by 8, it fills the icon";
    }
}

// The long side fills the icon also where 128 / side times side comes out a hair
// below 128; the short side of 98 x 49 fills the top half.
TEST(DicomDirExport, IconsFillTheirLongSide) {
    const std::vector<std::string>& sources = ExportFixtures("squares");
    ASSERT_EQ(sources.size(), 3u);
    auto list = ListOf(sources);
    TempFolder dir;
    ASSERT_TRUE(SaveDatasetsAsDicomDir(*list, dir.Path(), false));
    // Cutting a side just below 128 down to 127 would leave a black column, and the mean of the
    // top half would drop from 255.00 to about 253. The third image is half as high as it is wide
    // and ends at row 64, so its bottom mean is 0.00.
    EXPECT_EQ(Oracle("icons", dir / "DICOMDIR"), "FILE0 128 128 255.00 255.00 255\n"
                                                 "FILE1 128 128 255.00 255.00 255\n"
                                                 "FILE2 128 128 255.00 0.00 255\n");
}

// A data set without pixel data gets a record without an icon.
TEST(DicomDirExport, MakeIconDatasetIsGreyAndPlain) {
    // Two pixels in one row are enough to check the grey formula and to show that the pixels are
    // stored as one byte each.
    TPlmBitmap32 bitmap(2, 1);
    bitmap.SetPixel(0, 0, Color32(255, 0, 0));
    bitmap.SetPixel(1, 0, Color32(10, 200, 30));
    std::unique_ptr<TDicomAttributes> icon = MakeIconDataset(bitmap);
    TDicomImageData* frame = icon->Find(0x7FE0, 0x0010)->GetFrame(0);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->Size, 2);
    EXPECT_EQ(frame->GetData()[0], 76);
    // The weights are 30, 59 and 11 hundredths in whole-number arithmetic: 300 + 11800 + 330 is
    // 12430, divided by 100 gives 124.
    EXPECT_EQ(frame->GetData()[1], (30 * 10 + 59 * 200 + 11 * 30) / 100);
    // The icon must carry no manufacturer (0008,0070) and no pixel aspect ratio (0028,0034).
    EXPECT_EQ(icon->Find(0x0008, 0x0070), nullptr);
    EXPECT_EQ(icon->Find(0x0028, 0x0034), nullptr);
    EXPECT_EQ(icon->GetString(0x0028, 0x0004), "MONOCHROME2");

    TDicomAttribute records(nullptr, 0x0004, 0x1220);
    TDicomDataset bare;
    bare.Attributes->SetString(0x0010, 0x0010, "X");
    AddDicomDirPatient(records, bare, "FILE0");
    // One nearly empty data set still makes the full chain of PATIENT, STUDY, SERIES and IMAGE.
    // The image record is therefore at index 3, and the missing icon sequence (0088,0200) is
    // checked there.
    ASSERT_EQ(records.GetCount(), 4);
    EXPECT_EQ(records.GetItem(3)->Find(0x0088, 0x0200), nullptr);
}

TEST(DicomDirExport, FileSetIdSettingTakesOnlyValidCs) {
    EXPECT_EQ(DicomDirFileSetID(), "CORVATEK");
    // A CS value has at most 16 characters out of capital letters, digits, space and underscore.
    // The list has 16 characters accepted and 17 refused, small letters, a hyphen, and the
    // backslash, which separates values in DICOM. An empty ID is allowed.
    const std::pair<const char*, bool> cases[] = {
        {"MY SET_1", true}, {"", true}, {"0123456789ABCDEF", true}, {"Corvatek", false},
        {"0123456789ABCDEFG", false}, {"A-B", false}, {"A\\B", false},
    };
    for (const auto& [id, valid] : cases) {
        const std::string error = ErrorOf<EConvertError>([&] { SetDicomDirFileSetID(id); });
        // ErrorOf returns "(no exception)" when the call succeeds, so this compares whether it was
        // accepted with whether it should be.
        EXPECT_EQ(error == "(no exception)", valid) << id << ": " << error;
        // A refused value must leave the former setting in place.
        EXPECT_EQ(DicomDirFileSetID(), valid ? id : "CORVATEK") << id;
        // The setting is shared by the whole process, so it is put back for the next case and for
        // the tests that expect the initial value.
        SetDicomDirFileSetID("CORVATEK");
    }
}

// With SelectedOnly only key images and multi-frame images are written.
TEST(DicomDirExport, SelectedOnlyWritesKeyAndMultiFrameImages) {
    const std::vector<std::string>& sources = ExportFixtures("fileset");
    ASSERT_EQ(sources.size(), 6u);
    {
        // The sixth source is left out because it is the multi-frame image, which would be written
        // without being selected.
        auto none = ListOf({sources.begin(), sources.begin() + 5});
        TempFolder dir;
        // Having nothing to write is not an error: the result is true, and the folder gets a
        // DICOMDIR without records.
        ASSERT_TRUE(SaveDatasetsAsDicomDir(*none, dir.Path(), true));
        EXPECT_EQ(NamesIn(dir.Path()), std::set<std::string>{"DICOMDIR"});
        ExpectDcdirdmpReads(dir / "DICOMDIR");
        EXPECT_EQ(Oracle("records", dir / "DICOMDIR"), "");
    }
    auto list = ListOf(sources);
    // Selecting the second image makes it the only key image; the multi-frame image at index 5
    // needs no mark.
    list->GetItem(1)->Attributes->SetImageIsSelected1(true);
    TempFolder dir;
    ASSERT_TRUE(SaveDatasetsAsDicomDir(*list, dir.Path(), true));
    // The files keep the numbers of their places in the list, so gaps appear instead of a new
    // count from FILE0.
    EXPECT_EQ(NamesIn(dir.Path()), (std::set<std::string>{"DICOMDIR", "FILE1", "FILE5"}));
    const std::vector<std::string> tree = Lines(Oracle("tree", dir / "DICOMDIR"));
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_NE(tree[0].find("IMAGE FILE1"), std::string::npos);
    EXPECT_NE(tree[1].find("IMAGE FILE5"), std::string::npos);
}

// Indices past 9999 do not fit "FILE" + n into a file-ID component.
TEST(DicomDirExport, IndicesPast9999AreRefusedBeforeWriting) {
    const std::vector<std::string>& sources = ExportFixtures("icons");
    ASSERT_FALSE(sources.empty());
    struct TCase {
        int Count;
        int Key;
        bool SelectedOnly;
        bool Written;
    };
    // A file-ID component has at most 8 characters: FILE9999 has 8, FILE10000 has 9. The first
    // case writes everything and so would reach index 10000, the second has its only selected
    // image there, and the third has it at 9999, the last index that fits.
    for (const TCase c : {TCase{10001, -1, false, false}, TCase{10001, 10000, true, false},
                          TCase{10000, 9999, true, true}}) {
        SCOPED_TRACE(c.Count);
        auto list = ListWithImageAt(c.Count, c.Key, sources[1]);
        TempFolder dir;
        const std::string out = dir / "out";
        const std::string error = ErrorOf<Exception>([&] { SaveDatasetsAsDicomDir(*list, out, c.SelectedOnly); });
        if (c.Written) {
            EXPECT_EQ(error, "(no exception)");
            EXPECT_EQ(NamesIn(out), (std::set<std::string>{"DICOMDIR", "FILE9999"}));
            EXPECT_NE(Oracle("tree", out + "/DICOMDIR").find("IMAGE FILE9999"), std::string::npos);
        } else {
            EXPECT_NE(error.find("9999"), std::string::npos) << error;
            // The folder itself is not there either, so the indices are checked before anything is
            // created on disk.
            EXPECT_FALSE(std::filesystem::exists(out));
        }
    }
}

// An old file set: the question comes once, before anything is written; No (also the
// answer without services) keeps every byte, Yes replaces the files.
TEST(DicomDirExport, OldFileSetIsOverwrittenOnlyOnYes) {
    const std::vector<std::string>& sources = ExportFixtures("fileset");
    ASSERT_EQ(sources.size(), 6u);
    auto list = ListOf({sources.begin(), sources.begin() + 2});
    TempFolder dir;
    WriteText(dir / "DICOMDIR", "old dicomdir");
    // Two of the three files to be written exist already, yet one question, naming the DICOMDIR,
    // has to cover them both.
    WriteText(dir / "FILE1", "old file");
    const std::string question = "Overwrite file " + dir.Path() + "/DICOMDIR?";
    EXPECT_FALSE(SaveDatasetsAsDicomDir(*list, dir.Path(), false));  // no services: No
    // No is tried first, as it must leave the old files in place for the Yes that follows.
    for (TModalResult answer : {mrNo, mrYes}) {
        TScriptedUiServices ui;
        TUiServicesScope scope(ui);
        ui.MessageAnswers.push_back(answer);
        EXPECT_EQ(SaveDatasetsAsDicomDir(*list, dir.Path(), false), answer == mrYes);
        const std::vector<TUiCall> asked = ui.CallsOf(TUiCallKind::MessageBox);
        // Exactly one question is expected in both cases, so a Yes is not asked for again at
        // FILE1.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].Text, question);
        EXPECT_EQ(asked[0].Buttons, mbbYesNo);
        if (answer == mrNo) {
            EXPECT_EQ(ReadText(dir / "DICOMDIR"), "old dicomdir");
            EXPECT_EQ(ReadText(dir / "FILE1"), "old file");
            EXPECT_EQ(NamesIn(dir.Path()), (std::set<std::string>{"DICOMDIR", "FILE1"}));
        }
    }
    EXPECT_EQ(Lines(Oracle("tree", dir / "DICOMDIR")).size(), 2u);
    ExpectDcdirdmpReads(dir / "DICOMDIR");

    // only a file the export writes is asked about
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    TempFolder other;
    // The list has two data sets and writes FILE0 and FILE1. FILE7 is outside that range, so it
    // must neither raise a question nor be touched.
    WriteText(other / "FILE7", "not ours");
    EXPECT_TRUE(SaveDatasetsAsDicomDir(*list, other.Path(), false));
    EXPECT_EQ(ui.Count(TUiCallKind::MessageBox), 0);
    EXPECT_EQ(ReadText(other / "FILE7"), "not ours");
}

// A data set that fails: the DICOMDIR indexes the files written before it, and the
// failure reaches the caller.
TEST(DicomDirExport, FailureMidExportKeepsTheRecordsMadeSoFar) {
    const std::vector<std::string>& sources = ExportFixtures("fileset");
    ASSERT_EQ(sources.size(), 6u);
    auto list = ListOf(sources);
    TempFolder dir;
    std::filesystem::create_directory(dir / "FILE2");  // no file can take its name
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    // The folder FILE2 already has the name of a file to be written, so the overwrite question
    // comes up. The Yes is needed to reach the failure; a No would end the export with false.
    ui.MessageAnswers.push_back(mrYes);
    const std::string error = ErrorOf<EFCreateError>([&] { SaveDatasetsAsDicomDir(*list, dir.Path(), false); });
    EXPECT_NE(error.find("FILE2"), std::string::npos) << error;
    // The DICOMDIR must be complete and readable although the export ended in an exception.
    ExpectDcdirdmpReads(dir / "DICOMDIR");
    const std::vector<std::string> tree = Lines(Oracle("tree", dir / "DICOMDIR"));
    // The export runs from the last data set to the first: FILE5, FILE4 and FILE3 are written,
    // FILE2 fails, and FILE1 and FILE0 are not reached. The script lists the three in rising
    // order.
    ASSERT_EQ(tree.size(), 3u);
    EXPECT_NE(tree[0].find("FILE3"), std::string::npos);
    EXPECT_NE(tree[1].find("FILE4"), std::string::npos);
    EXPECT_NE(tree[2].find("FILE5"), std::string::npos);
}

// Bad input: missing identifying values give records with empty values (dciodvfy's
// findings listed), an empty list a DICOMDIR without records, a folder that cannot be
// made a clear error.
TEST(DicomDirExport, BadInputGivesAValidFileSetOrAClearError) {
    const std::vector<std::string>& sources = ExportFixtures("missing");
    ASSERT_EQ(sources.size(), 1u);
    auto list = ListOf(sources);
    TempFolder dir;
    ASSERT_TRUE(SaveDatasetsAsDicomDir(*list, dir / "a", false));
    ExpectDcdirdmpReads(dir / "a/DICOMDIR");
    // The name, the ID and both UIDs are empty, yet the four levels are still there and lead to
    // the file.
    EXPECT_EQ(Oracle("tree", dir / "a/DICOMDIR"), "PATIENT | / STUDY  / SERIES  / IMAGE FILE0\n");
    // the values the source lacks, and those the records would need from it
    const std::vector<std::string> expected = {
        "Error - Empty attribute (no value) Type 1 Required Element=<PatientID> Module=<PatientDirectoryRecord>",
        "Error - Empty attribute (no value) Type 1 Required Element=<SeriesInstanceUID> "
        "Module=<SeriesDirectoryRecord>",
        "Error - Empty attribute (no value) Type 1 Required Element=<SeriesNumber> Module=<SeriesDirectoryRecord>",
        "Error - Empty attribute (no value) Type 1 Required Element=<StudyDate> Module=<StudyDirectoryRecord>",
        "Error - Empty attribute (no value) Type 1 Required Element=<StudyID> Module=<StudyDirectoryRecord>",
        "Error - Empty attribute (no value) Type 1 Required Element=<StudyTime> Module=<StudyDirectoryRecord>",
        "Error - Empty attribute (no value) Type 1C Conditional Element=<StudyInstanceUID> "
        "Module=<StudyDirectoryRecord>",
    };
    // The whole list is compared, in sorted order, so an additional finding fails the test just as
    // a vanished one does. Study date and time are in it because this source offers no value to
    // stand in for them.
    EXPECT_EQ(DciodvfyErrors(dir / "a/DICOMDIR"), expected);

    TDicomDatasets empty;
    // No data sets at all also count as success, with a folder that holds the DICOMDIR alone.
    ASSERT_TRUE(SaveDatasetsAsDicomDir(empty, dir / "b", false));
    ExpectDcdirdmpReads(dir / "b/DICOMDIR");
    EXPECT_EQ(NamesIn(dir / "b"), std::set<std::string>{"DICOMDIR"});

    WriteText(dir / "plain", "a file, not a folder");
    // The parent of the target is a plain file, so the folder cannot be made. The error must be of
    // the file-creation type and speak of the folder.
    const std::string error = ErrorOf<EFCreateError>([&] { SaveDatasetsAsDicomDir(*list, dir / "plain/sub", false); });
    EXPECT_NE(error.find("Cannot create folder"), std::string::npos) << error;
}

} // namespace
} // namespace vistrel
