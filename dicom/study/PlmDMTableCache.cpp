// The study table and the local study cache: a study the cache holds, read from its files
// while the server's image index agrees; the files received through the file PDU copied
// into the cache; a lazy record read from the cache.
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "dicom/tables/GbkTexts.h"
#include "dicom/tables/PlmDBTable.h"
#include "dicom/study/PlmDMTable.h"
#include "dicom/study/PlmDMTableFiles.h"
#include "dicom/study/StudyCache.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// A cached file as a data set that keeps it as its source by its name; none when the
// reader refuses it.
std::unique_ptr<TDicomDataset> ReadCachedFile(const std::string& fileName, bool toBeSaved) {
    auto dataset = std::make_unique<TDicomDataset>();
    bool read = false;
    try {
        read = dataset->LoadFromFile(fileName, true);
    } catch (const Exception&) {
    }
    if (!read) return nullptr;
    dataset->FileName = fileName;
    dataset->DeleteOnFree = false;
    dataset->Modified = toBeSaved;
    return dataset;
}

// The received file copied into the cache (its rows added) and read from there; none when
// the cache does not take it.
std::unique_ptr<TDicomDataset> CachedCopy(const std::string& root, TDicomDataset& received) {
    std::unique_ptr<TCacheImageFile> file = CacheCreateImageFile(root, *received.Attributes, true);
    if (!file) return nullptr;
    {
        TFileStream source(received.FileName, TFileMode::fmOpenRead);
        file->CopyFrom(source, 0);
    }
    file->Commit();
    std::unique_ptr<TDicomDataset> cached = ReadCachedFile(file->FileName(), false);
    if (!cached) throw Exception("Study table: the cached file \"" + file->FileName() + "\" cannot be read back");
    return cached;
}

} // namespace

bool TPlmDMTable::CacheIsCurrent(const std::string& studyUID) {
    CheckTableUID(studyUID, "Study Instance UID");
    TPlmDBTable* images = ImagesTable();
    if (!images || !images->Active()) return false;
    // the cached rows' times by their images; a row without one is older than any
    std::unordered_map<std::string, TDateTime> cached;
    for (images->First(); !images->Eof(); images->Next()) {
        const TQzmField& time = images->FieldByName("LAST_UPDATE_TIME");
        cached[Trim(images->FieldByName("INSTANCEUID").AsString())] =
            time.IsNull() ? std::numeric_limits<TDateTime>::lowest() : time.AsDateTime();
    }
    const int cachedRows = images->RecordCount();
    images->First();
    TPlmDBTable index;
    index.AppSrvClient = &Client();
    index.SetObjectName(GbkImageIndexTable);
    index.SetWhereSQL("STUDYUID='" + Trim(studyUID) + "'");
    index.Open();
    if (index.RecordCount() != cachedRows) return false;
    for (index.First(); !index.Eof(); index.Next()) {
        const auto row = cached.find(Trim(index.FieldByName("INSTANCEUID").AsString()));
        if (row == cached.end()) return false;
        const TQzmField& time = index.FieldByName("LAST_UPDATE_TIME");
        if (!time.IsNull() && time.AsDateTime() > row->second) return false;
    }
    return true;
}

void TPlmDMTable::LoadStudyFromCache() {
    Currentindex = 0;
    TPlmDBTable& images = *ImagesTable();
    // the rows are read first: the handlers of Add may use the cache
    std::vector<std::pair<std::string, bool>> files;
    for (images.First(); !images.Eof(); images.Next()) {
        std::string name = CacheImageFileName(CacheFolder);
        if (!name.empty()) files.emplace_back(std::move(name), images.FieldByName("TOBESAVE").AsInteger() != 0);
    }
    TStudyTableFiles loaded;
    for (const auto& [name, toBeSaved] : files)
        if (std::unique_ptr<TDicomDataset> dataset = ReadCachedFile(name, toBeSaved))
            loaded.Files.emplace_back(std::move(dataset), nullptr);
    AddLoaded(loaded, false);
    SortBy(soInstanceNumber);
}

std::exception_ptr TPlmDMTable::KeepInCache(TStudyTableFiles& received, bool saveEach) {
    if (!UseCache) return nullptr;
    std::exception_ptr failure;
    auto note = [&] {
        if (!failure) failure = std::current_exception();
    };
    // a second file of one image would take the place of the first one's under its data set
    std::unordered_set<std::string> cached;
    for (auto& file : received.Files) {
        if (!cached.insert(Trim(file.first->Attributes->GetString(0x0008, 0x0018))).second) continue;
        try {
            if (std::unique_ptr<TDicomDataset> copy = CachedCopy(CacheFolder, *file.first)) file.first = std::move(copy);
            if (saveEach) CacheSaveTables();
        } catch (...) {
            note();
        }
    }
    if (!saveEach) try {
            CacheSaveTables();
        } catch (...) {
            note();
        }
    return failure;
}

bool TPlmDMTable::LoadPendingFromCache(size_t record) {
    const std::string uid = Trim(PendingImages[record]->GetString(0x0008, 0x0018));
    std::string name;
    bool toBeSaved = false;
    // a UID that is no UID is refused by the request
    if (!IsValidUI(uid) || !CacheFindImage(CacheFolder, uid, name, toBeSaved)) return false;
    LoadedRecords.push_back(nullptr);
    TStudyTableFiles loaded;
    loaded.Records = {record};
    if (!name.empty())
        if (std::unique_ptr<TDicomDataset> dataset = ReadCachedFile(name, toBeSaved))
            loaded.Files.emplace_back(std::move(dataset), nullptr);
    // as the whole study from the cache: localizers collected in a CT study
    AddLoaded(loaded, false);
    return true;
}

} // namespace vistrel
