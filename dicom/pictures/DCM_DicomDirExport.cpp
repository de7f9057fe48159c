/*
 * Writes data sets into a folder as numbered files and builds the DICOMDIR that indexes them. The
 * records live in one flat sequence in which a parent is followed by its descendants, so position
 * and record type together stand for the tree. For a saved data set, control runs down from
 * patient to study, series and image: the upper three steps reuse a matching record or make one,
 * then hand its index to the next step. New children go in right behind their parent, which keeps
 * the parent's index valid. A data set must be saved before it is indexed, because the image
 * record reads its file meta list.
 */
#include "dicom/pictures/DCM_DicomDirExport.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_FrameRender.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_Selection.h"
#include "dicom/dataset/DicomAttribute.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/dataset/DicomImageData.h"
#include "dicom/dictionary/DCM_UID.h"
#include "dicom/pictures/DCM_ExportFolder.h"
#include "platform/graphics/DCM32.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

constexpr int IconSize = 128;

// One setting for the whole process, held in a function-local static and handed out by reference
// so that the setter can assign through it. It has no lock of its own.
std::string& FileSetIDSetting() {
    static std::string id = "CORVATEK";
    return id;
}

// An empty ID passes, since all_of holds for an empty range. Lower case fails: "DISC_1" is
// accepted, "Disc_1" is not.
bool IsValidFileSetID(const std::string& id) {
    if (id.size() > 16) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '_';
    });
}

// The order matters: FindRecord compares these values to tell descendants (greater) from siblings
// and ancestors (equal or smaller). rlOther comes last, so a record of another type counts as
// lying inside the subtree before it and does not end a search.
enum TRecordLevel { rlPatient, rlStudy, rlSeries, rlImage, rlOther };

TRecordLevel LevelOf(TDicomAttributes& record) {
    const std::string type = Trim(record.GetString(0x0004, 0x1430));
    if (type == "PATIENT") return rlPatient;
    if (type == "STUDY") return rlStudy;
    if (type == "SERIES") return rlSeries;
    if (type == "IMAGE") return rlImage;
    return rlOther;
}

std::string Key(TDicomAttributes& list, std::uint16_t group, std::uint16_t element) {
    return Trim(list.GetString(group, element));
}

// Tags are packed as group * 65536 + element, so 0x0020000D is split into group 0x0020 and element
// 0x000D. Both sides are trimmed, so padding alone does not make two keys differ.
bool SameKeys(TDicomAttributes& record, TDicomAttributes& attributes, std::initializer_list<std::uint32_t> tags) {
    for (std::uint32_t tag : tags) {
        const auto group = static_cast<std::uint16_t>(tag >> 16), element = static_cast<std::uint16_t>(tag & 0xFFFF);
        if (Key(record, group, element) != Key(attributes, group, element)) return false;
    }
    return true;
}

// The first record of the given level whose keys match: among the children of
// parentIndex, or among all records for parentIndex -1.
int FindRecord(TDicomAttribute& records, TDicomAttributes& attributes, TRecordLevel level, int parentIndex,
               std::initializer_list<std::uint32_t> tags) {
    int first = 0, last = records.GetCount();
    if (parentIndex >= 0) {
        TDicomAttributes* parent = records.GetItem(parentIndex);
        if (!parent) return -1;
        const TRecordLevel parentLevel = LevelOf(*parent);
        first = parentIndex + 1;
        last = first;
        // The subtree ends at the first record whose level is not deeper than the parent's. With
        // PATIENT, STUDY, SERIES, IMAGE, STUDY, PATIENT and parentIndex 0, first is 1 and last
        // stops at 5, so the second patient's studies stay out of reach. A null item also ends the
        // range.
        while (last < records.GetCount() && records.GetItem(last) && LevelOf(*records.GetItem(last)) > parentLevel)
            ++last;
    }
    for (int i = first; i < last; ++i) {
        TDicomAttributes* record = records.GetItem(i);
        if (record && LevelOf(*record) == level && SameKeys(*record, attributes, tags)) return i;
    }
    return -1;
}

std::unique_ptr<TDicomAttributes> NewRecord(TDicomAttribute& records, const char* type) {
    // The records' owner, when there is one, creates the new list; otherwise a plain one is made.
    std::unique_ptr<TDicomAttributes> record =
        records.Owner ? records.Owner->NewInstance() : std::make_unique<TDicomAttributes>();
    // The two offsets (next record, lower-level record) start at zero because file positions are
    // unknown until the DICOMDIR is written; 0xFFFF marks the record as in use.
    record->SetInteger(0x0004, 0x1400, 0);
    record->SetInteger(0x0004, 0x1410, 0xFFFF);
    record->SetInteger(0x0004, 0x1420, 0);
    record->SetString(0x0004, 0x1430, type);
    return record;
}

// The DICOM text of a source element into the record's element (empty when absent).
void CopyText(TDicomAttributes& record, std::uint16_t group, std::uint16_t element, TDicomAttribute* from) {
    // FindOrAdd runs even without a source, so the element is present but empty, unlike in
    // CopyWhenPresent, which then adds nothing. Clearing first makes the copy replace old values
    // instead of adding to them.
    TDicomAttribute* to = record.FindOrAdd(group, element);
    to->ClearValues();
    if (from && from->GetCount() > 0) to->AddTextValues(from->GetDicomText());
}

void CopyText(TDicomAttributes& record, TDicomAttributes& source, std::uint16_t group, std::uint16_t element) {
    CopyText(record, group, element, source.Find(group, element));
}

void CopyWhenPresent(TDicomAttributes& record, TDicomAttributes& source, std::uint16_t group, std::uint16_t element) {
    if (TDicomAttribute* from = source.Find(group, element)) CopyText(record, group, element, from);
}

// The first of the elements that holds a value.
TDicomAttribute* FirstFilled(TDicomAttributes& source, std::uint32_t tag, std::uint32_t fallback) {
    // The fallback is tried when the first element is absent, has no values or holds only blanks.
    // The study date, for example, comes from (0008,0020) and otherwise from (0008,0021); if
    // neither is filled, the null result makes CopyText leave an empty element.
    for (std::uint32_t t : {tag, fallback}) {
        TDicomAttribute* a = source.Find(static_cast<std::uint16_t>(t >> 16), static_cast<std::uint16_t>(t & 0xFFFF));
        if (a && a->GetCount() > 0 && !Trim(a->GetDicomText()).empty()) return a;
    }
    return nullptr;
}

std::string FileText(TDicomAttributes& meta, std::uint16_t element) { return UidText(meta, 0x0002, element); }

} // namespace

const std::string& DicomDirFileSetID() { return FileSetIDSetting(); }

void SetDicomDirFileSetID(const std::string& id) {
    if (!IsValidFileSetID(id))
        throw EConvertError("'" + id + "' is not a valid File-set ID (at most 16 of A-Z, 0-9, blank and _)");
    FileSetIDSetting() = id;
}

int FindDicomDirPatient(TDicomAttribute& records, TDicomAttributes& attributes) {
    return FindRecord(records, attributes, rlPatient, -1, {0x00100010, 0x00100020});
}

int FindDicomDirStudy(TDicomAttribute& records, TDicomAttributes& attributes, int patientIndex) {
    return FindRecord(records, attributes, rlStudy, patientIndex, {0x00200010, 0x0020000D});
}

// The study keys are compared on the series record itself, so they have to be stored there when
// AddDicomDirSeries makes it.
int FindDicomDirSeries(TDicomAttribute& records, TDicomAttributes& attributes, int studyIndex) {
    return FindRecord(records, attributes, rlSeries, studyIndex, {0x00200011, 0x0020000E, 0x00200010, 0x0020000D});
}

void AddDicomDirPatient(TDicomAttribute& records, TDicomDataset& dataset, const std::string& fileID,
                        const std::string& placeName) {
    TDicomAttributes& a = *dataset.Attributes;
    int index = FindDicomDirPatient(records, a);
    if (index < 0) {
        std::unique_ptr<TDicomAttributes> record = NewRecord(records, "PATIENT");
        for (std::uint16_t element : {0x0010, 0x0020, 0x0030, 0x0040, 0x4000}) CopyText(*record, a, 0x0010, element);
        // Appending at the end starts a new subtree without splitting that of an earlier patient.
        // A patient record that already exists is used as it is, and its texts are not refreshed
        // from this data set.
        index = records.AddValue(std::move(record));
    }
    AddDicomDirStudy(records, dataset, fileID, index, placeName);
}

void AddDicomDirStudy(TDicomAttribute& records, TDicomDataset& dataset, const std::string& fileID, int patientIndex,
                      const std::string& placeName) {
    TDicomAttributes& a = *dataset.Attributes;
    int index = FindDicomDirStudy(records, a, patientIndex);
    if (index < 0) {
        std::unique_ptr<TDicomAttributes> record = NewRecord(records, "STUDY");
        CopyText(*record, 0x0008, 0x0020, FirstFilled(a, 0x00080020, 0x00080021));
        CopyText(*record, 0x0008, 0x0030, FirstFilled(a, 0x00080030, 0x00080031));
        CopyText(*record, a, 0x0008, 0x1030);
        CopyText(*record, a, 0x0020, 0x000D);
        // The element is created empty first, and a value is set only if the trimmed Study ID has
        // one, so a blank ID still leaves the element in the record.
        record->FindOrAdd(0x0020, 0x0010)->ClearValues();
        const std::string studyID = Key(a, 0x0020, 0x0010);
        if (!studyID.empty()) record->SetString(0x0020, 0x0010, studyID);
        for (std::uint16_t element : {0x0050, 0x0060, 0x0080, 0x0090, 0x1050}) CopyText(*record, a, 0x0008, element);
        if (!placeName.empty()) record->SetString(0x2813, 0x0123, placeName);
        // The slot right behind the patient keeps the sequence in pre-order. Later records move up
        // by one: with a patient at 0 and its study at 1, the new study takes 1 and the older one
        // becomes 2, so indices beyond the insertion point must not be kept across this call.
        index = patientIndex + 1;
        records.InsertItem(index, std::move(record));
    }
    AddDicomDirSeries(records, dataset, fileID, index);
}

void AddDicomDirSeries(TDicomAttribute& records, TDicomDataset& dataset, const std::string& fileID, int studyIndex) {
    TDicomAttributes& a = *dataset.Attributes;
    int index = FindDicomDirSeries(records, a, studyIndex);
    if (index < 0) {
        std::unique_ptr<TDicomAttributes> record = NewRecord(records, "SERIES");
        CopyWhenPresent(*record, a, 0x0008, 0x0021);
        CopyWhenPresent(*record, a, 0x0008, 0x0031);
        CopyText(*record, a, 0x0008, 0x0060);
        // Study Instance UID and Study ID are copied along with the series' own keys because
        // FindDicomDirSeries matches on all four. Without them, the next image of a series with
        // filled study keys would find no match and get a second SERIES record.
        for (std::uint16_t element : {0x000E, 0x0011, 0x000D, 0x0010}) CopyText(*record, a, 0x0020, element);
        CopyText(*record, a, 0x0008, 0x103E);
        CopyText(*record, a, 0x0020, 0x1209);
        index = studyIndex + 1;
        records.InsertItem(index, std::move(record));
    }
    AddDicomDirImage(records, dataset, fileID, index);
}

// No search is made here, so calling this twice for one data set gives two IMAGE records. Since
// the insertion is always right behind the series, the latest image comes first: adding FILE0,
// FILE1 and FILE2 to one series leaves them as FILE2, FILE1, FILE0.
void AddDicomDirImage(TDicomAttribute& records, TDicomDataset& dataset, const std::string& fileID, int seriesIndex) {
    TDicomAttributes& a = *dataset.Attributes;
    std::unique_ptr<TDicomAttributes> record = NewRecord(records, "IMAGE");
    record->FindOrAdd(0x0004, 0x1500)->AddTextValues(fileID);
    TDicomAttributes& meta = *dataset.MetaAttributes;
    record->SetString(0x0004, 0x1510, FileText(meta, 0x0002));
    record->SetString(0x0004, 0x1511, FileText(meta, 0x0003));
    record->SetString(0x0004, 0x1512, FileText(meta, 0x0010));
    CopyText(*record, a, 0x0020, 0x0013);
    CopyText(*record, a, 0x0008, 0x0008);
    CopyWhenPresent(*record, a, 0x0008, 0x0023);
    CopyWhenPresent(*record, a, 0x0008, 0x0033);
    // A data set without an image, or whose frame does not render, still gets its record, just
    // without the icon sequence.
    if (TDicomImage* image = ImageOf(&a)) {
        TPlmBitmap32 icon;
        if (DrawDicomDirIcon(*image, icon)) record->FindOrAdd(0x0088, 0x0200)->AddValue(MakeIconDataset(icon));
    }
    records.InsertItem(seriesIndex + 1, std::move(record));
}

bool DrawDicomDirIcon(TDicomImage& image, TPlmBitmap32& icon) {
    TPlmBitmap32 picture;
    // The empty test must come before the scale, which divides by both height and width.
    if (!DrawToBitmap32(image, picture, false) || picture.Empty()) return false;
    // The smaller ratio makes the longer side fit: 512 wide by 256 high gives min(0.5, 0.25) =
    // 0.25, so 128 by 64 with black below. Smaller pictures are enlarged. The clamp keeps thin
    // ones visible: 2000 by 4 scales to a height of 0.256, which is raised to 1.
    const double scale = std::min(double(IconSize) / picture.Height(), double(IconSize) / picture.Width());
    const int width = std::clamp(RoundInt(picture.Width() * scale), 1, IconSize);
    const int height = std::clamp(RoundInt(picture.Height() * scale), 1, IconSize);
    icon.SetSize(IconSize, IconSize);
    icon.Clear(clBlack32);
    icon.Draw(TRect{0, 0, width, height}, picture.BoundsRect(), picture);
    return true;
}

std::unique_ptr<TDicomAttributes> MakeIconDataset(const TPlmBitmap32& bitmap) {
    auto a = std::make_unique<TDicomAttributes>();
    a->SetInteger(0x0028, 0x0002, 1);
    a->SetString(0x0028, 0x0004, "MONOCHROME2");
    a->SetInteger(0x0028, 0x0010, bitmap.Height());
    a->SetInteger(0x0028, 0x0011, bitmap.Width());
    // Allocated 8, stored 8 and high bit 7 describe one full byte per pixel and have to agree with
    // the grey pixels attached below.
    a->SetInteger(0x0028, 0x0100, 8);
    a->SetInteger(0x0028, 0x0101, 8);
    a->SetInteger(0x0028, 0x0102, 7);
    // the icon's pixel module needs it (type 1)
    a->SetInteger(0x0028, 0x0103, 0);
    a->FindOrAdd(0x7FE0, 0x0010)->AddValue(std::make_unique<TDicomImageData>(tsIL, BitmapGreyPixels(bitmap)));
    return a;
}

namespace {

std::unique_ptr<TDicomDataset> NewDicomDir() {
    auto dicomdir = std::make_unique<TDicomDataset>();
    TDicomAttributes& d = *dicomdir->Attributes;
    d.SetString(0x0004, 0x1130, DicomDirFileSetID());
    // placeholders the DICOMDIR writer replaces
    d.SetInteger(0x0004, 0x1200, 384);
    d.SetInteger(0x0004, 0x1202, 384);
    d.SetInteger(0x0004, 0x1212, 0);
    // Creates the empty record sequence that SaveDatasetsAsDicomDir looks up and dereferences
    // without a null test.
    d.FindOrAdd(0x0004, 0x1220);
    d.FindOrAdd(0xFFFC, 0xFFFC);
    return dicomdir;
}

// JPEG baseline holds neither 1-bit nor signed samples.
std::int32_t FileSyntaxOf(TDicomDataset& dataset) {
    TDicomImage* image = ImageOf(dataset.Attributes.get());
    // The null test comes first, so a data set without an image falls through to tsEL. Allocated
    // bits decide, not stored ones: 8 unsigned gives tsJB, while 8 signed or 16 gives tsEL.
    return image && image->BitsAllocated > 1 && image->BitsAllocated <= 8 && image->IsUnsigned ? tsJB : tsEL;
}

// The number is the index in the data set list, not a running count: exporting entries 0 and 3
// gives FILE0 and FILE3. Both the overwrite check and the writing loop take names from here, so
// they agree.
std::string FileIDOf(int index) { return "FILE" + IntToStr(index); }

} // namespace

bool SaveDatasetsAsDicomDir(TDicomDatasets& datasets, const std::string& folder, bool selectedOnly) {
    const std::vector<int> indices = ExportIndices(datasets, selectedOnly);
    CheckExportIndices(indices);
    const std::string path = WithTrailingSlash(folder);
    // All target names are gathered first so that one question covers them, and the folder is made
    // only after the answer, so declining leaves the disk untouched.
    std::vector<std::string> written{path + "DICOMDIR"};
    for (int n : indices) written.push_back(path + FileIDOf(n));
    if (!ConfirmOverwrite(written)) return false;
    MakeExportFolder(path);

    std::unique_ptr<TDicomDataset> dicomdir = NewDicomDir();
    TDicomAttribute& records = *dicomdir->Attributes->Find(0x0004, 0x1220);
    // Holds the first failure while the DICOMDIR is still written. If saving entry 1 of 0, 1, 2
    // fails, FILE0 is indexed and entry 2 is not attempted.
    std::exception_ptr failure;
    try {
        for (int n : indices) {
            TDicomDataset& dataset = *datasets.GetItem(n);
            const std::string fileID = FileIDOf(n);
            try {
                dataset.SaveToFile(path + fileID, true, FileSyntaxOf(dataset), 100);
            } catch (Exception& e) {
                // which data set, and why; the exception keeps its class
                NameDataSetInError(e, fileID, dataset);
                // A bare throw passes on the same object with its amended text; throwing e by name
                // would copy it as a plain Exception and lose the derived class.
                throw;
            }
            // Reached only after a successful save, so a file that failed to write gets no record
            // and the meta list read for the IMAGE record belongs to this file.
            AddDicomDirPatient(records, dataset, fileID);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // the records made so far index the files written so far
    try {
        dicomdir->SaveAsDicomDir(path + "DICOMDIR");
    } catch (...) {
        // When a data set has already failed, a second error from writing the DICOMDIR is dropped,
        // so that the caller sees the earlier cause.
        if (!failure) throw;
    }
    if (failure) std::rethrow_exception(failure);
    return true;
}

} // namespace vistrel
