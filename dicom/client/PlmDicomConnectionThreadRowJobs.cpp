// The loader's row and WADO jobs: the files named by the rows of an archive
// index table (with each image's stored display state, and the series
// boundaries), the files named by a column of such a table, and the objects a
// WADO server gives through the user's OnHttpGet.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "dicom/client/PlmDicomConnectionThread.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/dataset/DicomImageData.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/PercentEncode.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

bool FileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec);
}

bool DirectoryExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

std::string WithClosingSlash(const std::string& folder) {
    return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

// A row value used as one name in a path: no separator (either kind: the
// tables come from Windows too), no NUL (it would end the name early), and
// not "." or "..", so that no row reaches outside the archive.
bool IsPathName(std::string_view value) {
    if (value == "." || value == "..") return false;
    return value.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// The study folder of the rows, from the first row; "" when there is none.
std::string StudyFolder(const TRowCursor& rows, const std::string& root) {
    const TDateTime date = rows.HasField("STUDIESDATE") ? rows.AsDateTime("STUDIESDATE") : rows.AsDateTime("IMAGEDATE");
    const std::string type = FieldText(rows, "IMAGETYPE");
    const std::string study = FieldText(rows, "STUDYUID");
    if (!IsPathName(study)) return "";
    if (!type.empty() && IsPathName(type)) {
        int year = 0, month = 0, day = 0;
        DecodeDate(date, year, month, day);
        const std::string dated = root + type + "/" + IntToStr(year) + "/" + IntToStr(month) + "/" + IntToStr(day) +
                                  "/" + study + "/";
        if (DirectoryExists(dated)) return dated;
    }
    const std::string plain = root + study + "/";
    return DirectoryExists(plain) ? plain : "";
}

// The row's image file in the study folder, "" when none of its names exists
// or a value would leave the folder.
std::string RowFile(const TRowCursor& rows, const std::string& study, const std::string& series) {
    const std::string image = FieldText(rows, "IMGNO");
    const std::string instance = FieldText(rows, "INSTANCEUID");
    if (!IsPathName(series) || !IsPathName(image) || !IsPathName(instance)) return "";
    for (const std::string& name : {study + series + "/" + image + ".dcm", study + series + "/" + instance + ".dcm",
                                    study + " " + series + "/" + image + ".dcm"})
        if (FileExists(name)) return name;
    return "";
}

// The display state the row keeps for its image, into group 2809.
void CopyDisplayState(const TRowCursor& rows, TDicomAttributes& attributes) {
    attributes.SetInteger(0x2809, 0x001B, rows.AsInteger("SELECTEDINDEX"));
    attributes.SetString(0x2809, 0x001C, FieldText(rows, "IMAGEFLAG"));
    attributes.SetInteger(0x2809, 0x001D, rows.AsInteger("SELECTEDINDEX1"));
    attributes.SetInteger(0x2809, 0x001E, rows.AsInteger("SELECTEDINDEX2"));
    attributes.SetInteger(0x2809, 0x001F, rows.AsInteger("SELECTEDINDEX3"));
    attributes.SetInteger(0x2809, 0x2000, rows.AsInteger("LAST_WINDOWS_CENTER"));
    attributes.SetInteger(0x2809, 0x2001, rows.AsInteger("LAST_WINDOWS_WIDTH"));
    attributes.Sort();
}

// Marks the frames numbered on the lines of the text; a line that is no
// number, or names a frame the image lacks, is passed over.
void MarkSelectedFrames(const std::string& lines, TDicomAttributes& attributes) {
    TDicomImage* image = nullptr;
    size_t pos = 0;
    while (pos < lines.size()) {
        size_t end = lines.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = lines.size();
        const std::string line = Trim(std::string_view(lines).substr(pos, end - pos));
        pos = end + (lines.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        int number = 0;
        if (line.empty() || !TryStrToInt(line, number) || number < 0) continue;
        if (!image) image = dynamic_cast<TDicomImage*>(attributes.FindImageObject());
        if (!image) return;
        if (number >= image->GetFrameCount()) continue;
        if (TDicomImageData* frame = image->GetFrame(number)) frame->Selected = true;
    }
}

} // namespace

void TPlmDicomConnectionThread::LoadSeriesRows() {
    if (!Rows) return;
    TRowCursor& rows = *Rows;
    rows.First();
    if (rows.Eof()) return;
    const std::string study = StudyFolder(rows, WithClosingSlash(ArchiveRoot));
    if (study.empty()) return;
    bool found = false;
    std::string lastSeries;
    for (; !rows.Eof() && !Terminated(); rows.Next()) {
        const std::string series = FieldText(rows, "SERIESUID");
        const std::string file = RowFile(rows, study, series);
        if (file.empty()) continue;
        if (found && series != lastSeries) SeriesBoundary();
        found = true;
        lastSeries = series;
        auto dataset = ReadLoaderFile(file, StopRequest);
        if (!dataset) continue;
        CopyDisplayState(rows, *dataset->Attributes);
        MarkSelectedFrames(FieldText(rows, "SELFRAME"), *dataset->Attributes);
        HandOver(std::move(dataset));
    }
}

void TPlmDicomConnectionThread::LoadImageRows() {
    if (!Rows) return;
    TRowCursor& rows = *Rows;
    for (rows.First(); !rows.Eof() && !Terminated(); rows.Next()) {
        // a file name by design: the rows name the files to open
        const std::string name = FieldText(rows, "INSTANCEUID");
        std::string file = name;
        if (!FileExists(file)) {
            file = ArchiveRoot.empty() ? name : WithClosingSlash(ArchiveRoot) + name;
            if (!FileExists(file)) continue;
        }
        auto dataset = ReadLoaderFile(file, StopRequest);
        if (!dataset) continue;
        HandOver(std::move(dataset));
    }
}

void TPlmDicomConnectionThread::WadoRetrieve() {
    if (!JobDataset || WadoBaseURL.empty()) return;
    Fire(OnJobStart, this);
    TDicomAttribute* objects = JobDataset->Attributes->Find(0x2809, 0x002B);
    const int count = objects && objects->ValueKind == vkSequence ? objects->GetCount() : 0;
    for (int i = 0; i < count && !Terminated(); ++i) {
        TDicomAttributes* item = objects->GetItem(i);
        if (!item) continue;
        // the values are percent-encoded: a "&" or "#" from a data set must not change the request
        std::string address = WadoBaseURL + "/WADO?requestType=WADO" +
                              "&studyUID=" + PercentEncode(item->GetString(0x0020, 0x000D)) +
                              "&seriesUID=" + PercentEncode(item->GetString(0x0020, 0x000E)) +
                              "&objectUID=" + PercentEncode(item->GetString(0x0008, 0x0018)) +
                              "&contentType=application%2Fdicom";
        if (!WadoTransferSyntax.empty()) address += "&transferSyntax=" + PercentEncode(WadoTransferSyntax);
        TMemoryStream body;
        try {
            if (OnHttpGet) OnHttpGet(this, address, body);
        } catch (...) {
            // a failed fetch skips the object
        }
        if (Terminated()) return;
        if (body.GetSize() == 0) continue;
        auto dataset = std::make_unique<TDicomDataset>();
        body.Seek(0, TSeekOrigin::soBeginning);
        try {
            dataset->LoadFromStream(body, false, false);
        } catch (const std::exception& e) {
            StatusText = e.what();
            // nothing read at all (an error page): no object to deliver
            if (dataset->Attributes->GetCount() == 0) continue;
        }
        if (Terminated()) {
            LastDataset = nullptr;
            return;
        }
        if (KeyImagesOnly) {
            const std::string key = UpperCase(dataset->Attributes->GetString(0x0075, 0x0020));
            if (key.empty() || key == "KEY IMAGE : OFF") continue;
        }
        HandOver(std::move(dataset));
    }
}

} // namespace vistrel
