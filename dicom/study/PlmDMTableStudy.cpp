// The study table's loading of a whole study from the application server: the study's
// image list for a lazy load, the study by C-GET, from the local cache (PlmDMTableCache.cpp)
// or its files through the file PDU; lazily, each image by C-GET, from the cache or in
// file-PDU requests of a few images when the table asks for it.
#include <algorithm>
#include <utility>

#include "dicom/tables/GbkTexts.h"
#include "dicom/study/PlmDMTable.h"
#include "dicom/study/PlmDMTableFiles.h"
#include "dicom/client/PlmDicomConnection.h"
#include "dicom/client/ReceivedFiles.h"
#include "dicom/study/StudyCache.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dictionary/DCM_UID.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

std::unique_ptr<TDicomAttributes> Identifier(const std::string& level, uint16_t group, uint16_t element,
                                             const std::string& uid) {
    auto identifier = std::make_unique<TDicomAttributes>();
    identifier->SetString(0x0008, 0x0052, level);
    identifier->SetString(group, element, uid);
    return identifier;
}

// The images of one lazy file-PDU request.
constexpr size_t MaxImagesPerRequest = 6;

// Each answer item that holds an element takes one file, a new "PLMTEMP" file of the
// received-files folder, deleted with its data set.
TPlmDicomConnection::TStudyFile TableFile(TDicomAttributes& item) {
    TPlmDicomConnection::TStudyFile file;
    if (item.GetCount() > 0) file.Stream = CreateReceivedFile("PLMTEMP", file.FileName);
    return file;
}

// Sends request as a file PDU and takes the files of the answer; what arrived before a
// failure is kept in received.
void ReceiveFiles(TPlmCustomDicomConnection& client, std::unique_ptr<TDicomAttributes> request,
                  TStudyTableFiles& received) {
    auto* socket = dynamic_cast<TPlmDicomConnection*>(&client);
    if (!socket) throw EInvalidOperation("Study table: the file PDU needs a socket connection to the server");
    if (!socket->Association().IsAssociated()) {
        socket->ClearAbstractSyntaxes();
        socket->AddAbstractSyntax(UIDTable().FindByUID("1.2.840.2809.1").ID);
    }
    received.Answer = socket->ReceiveStudyFiles(
        std::move(request), "", {}, {},
        [&](std::unique_ptr<TDicomDataset> dataset, TDicomAttributes& item) {
            received.Files.emplace_back(std::move(dataset), item.Clone());
        },
        {}, TableFile);
}

} // namespace

bool TPlmDMTable::LazyView() const { return LazyLoad && !PendingImages.empty() && !AddingReceived; }

int TPlmDMTable::GetCount() {
    if (LazyView()) return int(PendingImages.size());
    return TDicomDatasets::GetCount();
}

TDicomDataset* TPlmDMTable::GetItem(int index) {
    if (!LazyView()) return TDicomDatasets::GetItem(index);
    if (index < 0 || index >= int(PendingImages.size()))
        throw EListError(Format("List index out of bounds (%d)", {index}));
    LoadPendingUpTo(index);
    if (size_t(index) < LoadedRecords.size() && LoadedRecords[size_t(index)]) return LoadedRecords[size_t(index)];
    // the handlers of Add may have taken records out
    if (size_t(index) >= PendingImages.size()) throw EListError(Format("List index out of bounds (%d)", {index}));
    throw Exception(Format("Study table: image %d (%s) was not loaded",
                           {index, Trim(PendingImages[size_t(index)]->GetString(0x0008, 0x0018))}));
}

void TPlmDMTable::DatasetTakenOut(TDicomDataset& dataset) {
    const auto found = std::find(LoadedRecords.begin(), LoadedRecords.end(), &dataset);
    if (found == LoadedRecords.end()) return;
    PendingImages.erase(PendingImages.begin() + (found - LoadedRecords.begin()));
    LoadedRecords.erase(found);
}

void TPlmDMTable::SetStudyUID(const std::string& value) {
    if (value == StudyUID) return;
    if (!value.empty()) CheckTableUID(value, "Study Instance UID");
    Clear();
    // the lazy view would go on showing the study before
    PendingImages.clear();
    StudyUID = value;
    if (!value.empty())
        LoadStudy();
    else
        Clear();
}

void TPlmDMTable::LoadStudy() {
    if (!AppSrvClient) return;
    CheckTableUID(StudyUID, "Study Instance UID");
    const std::string uid = Trim(StudyUID);
    if (LazyLoad)
        FindStudyImages(uid);
    else if (LoadByGet)
        LoadStudyByGet(uid);
    else if (UseCache && CacheHasStudy(CacheFolder, uid) && CacheIsCurrent(uid))
        LoadStudyFromCache();
    else
        LoadStudyByFiles(uid);
}

TPlmCustomDicomConnection& TPlmDMTable::Client() {
    if (!AppSrvClient) throw Exception("Study table: the connection to the application server is gone");
    return *AppSrvClient;
}

void TPlmDMTable::FindStudyImages(const std::string& uid) {
    Currentindex = 0;
    // the records of an earlier study would mix with this one's
    PendingImages.clear();
    LoadedRecords.clear();
    auto identifier = Identifier("IMAGE", 0x0020, 0x000D, uid);
    // the key each record is loaded by; a standard peer returns only the keys asked for
    identifier->SetString(0x0008, 0x0018, "");
    TPlmCustomDicomConnection& client = Client();
    const bool found = client.Find(std::move(identifier));
    if (found)
        if (TReceivedDatasets* received = client.ReceivedDatasets()) {
            for (auto& attributes : *received)
                if (attributes) PendingImages.push_back(std::move(attributes));
            received->clear();
        }
    client.ClearReceived();
    // the query's association carries the find model only: the images' requests
    // propose their own
    client.Disconnect();
}

void TPlmDMTable::TakeReceived(TStudyTableFiles& into) {
    TPlmCustomDicomConnection& client = Client();
    if (TReceivedDatasets* received = client.ReceivedDatasets()) {
        for (auto& attributes : *received)
            if (attributes) into.Files.emplace_back(TDicomDataset::CreateWithAttributes(std::move(attributes)), nullptr);
        received->clear();
    }
    client.ClearReceived();
}

void TPlmDMTable::AddLoaded(TStudyTableFiles& loaded, bool lazy) {
    // Add reads the list through GetCount and GetItem: they show the loaded data sets
    const bool wasAdding = std::exchange(AddingReceived, true);
    struct TRestore {
        bool& flag;
        bool value;
        ~TRestore() { flag = value; }
    } restore{AddingReceived, wasAdding};
    // the handlers of Add may free the connection: nothing of it is used here
    for (auto& [dataset, item] : loaded.Files) {
        TDicomDataset* added = dataset.get();
        const std::string uid = Trim(added->Attributes->GetString(0x0008, 0x0018));
        Add(std::move(dataset));
        if (PositionOf(added) < 0) continue;
        if (item && !lazy) added->Attributes->CopySelectionFlags(*item);
        // with the automatic lines Add has drawn this one already
        if (!AutoShowReffrenceLine) AddReferenceLine(added, PositionOf(added), lazy || Trim(Modality) == "CT");
        // the first record asked for with this image that has none yet
        for (size_t record : loaded.Records)
            if (record < LoadedRecords.size() && !LoadedRecords[record] &&
                Trim(PendingImages[record]->GetString(0x0008, 0x0018)) == uid) {
                LoadedRecords[record] = added;
                break;
            }
    }
}

void TPlmDMTable::LoadStudyByGet(const std::string& uid) {
    Currentindex = 0;
    TPlmCustomDicomConnection& client = Client();
    // objects that came before a failure stay in the table
    TStudyTableFiles received;
    std::exception_ptr failure;
    try {
        client.Get(Identifier("STUDY", 0x0020, 0x000D, uid));
    } catch (...) {
        failure = std::current_exception();
    }
    if (AppSrvClient) TakeReceived(received);
    AddLoaded(received, false);
    SortBy(soInstanceNumber);
    if (failure) std::rethrow_exception(failure);
}

void TPlmDMTable::LoadStudyByFiles(const std::string& uid) {
    Currentindex = 0;
    auto request = std::make_unique<TDicomAttributes>();
    auto item = Identifier("STUDY", 0x0020, 0x000D, uid);
    item->SetString(0x2809, 0x0045, StudyFilter);
    request->FindOrAdd(0x2813, 0x0111)->AddValue(std::move(item));
    TStudyTableFiles received;
    std::exception_ptr failure;
    try {
        ReceiveFiles(Client(), std::move(request), received);
    } catch (...) {
        failure = std::current_exception();
    }
    const std::exception_ptr cacheFailure = KeepInCache(received, false);
    AddLoaded(received, false);
    SortBy(soInstanceNumber);
    if (failure) std::rethrow_exception(failure);
    if (cacheFailure) std::rethrow_exception(cacheFailure);
}

void TPlmDMTable::LoadPendingByFiles(size_t first) {
    // without a connection nothing is asked for: a new one may load these records
    TPlmCustomDicomConnection& client = Client();
    std::vector<size_t> records;
    std::string uids;
    for (size_t record = first; record < PendingImages.size() && records.size() < MaxImagesPerRequest; ++record) {
        const std::string uid = Trim(PendingImages[record]->GetString(0x0008, 0x0018));
        if (!IsValidUI(uid)) {
            // the request ends before it; alone, it is asked for and refused
            if (!records.empty()) break;
            LoadedRecords.push_back(nullptr);
            CheckTableUID(uid, "SOP Instance UID");
        }
        records.push_back(record);
        uids += (uids.empty() ? "" : "\\") + uid;
    }
    LoadedRecords.resize(first + records.size(), nullptr);
    auto request = std::make_unique<TDicomAttributes>();
    auto item = std::make_unique<TDicomAttributes>();
    item->SetString(0x0008, 0x0052, "IMAGE");
    item->SetString(0x0008, 0x0018, uids);
    request->FindOrAdd(0x2813, 0x0111)->AddValue(std::move(item));
    TStudyTableFiles received;
    received.Records = records;
    std::exception_ptr failure;
    try {
        ReceiveFiles(client, std::move(request), received);
    } catch (...) {
        failure = std::current_exception();
    }
    const std::exception_ptr cacheFailure = KeepInCache(received, true);
    AddLoaded(received, true);
    if (failure) {
        LeavePending(first);
        std::rethrow_exception(failure);
    }
    if (received.Answer == TPlmDicomConnection::TStudyAnswer::NoItems)
        throw Exception(GbkImageGoneText + Trim(PendingImages[records.back()]->GetString(0x0008, 0x0018)));
    if (cacheFailure) std::rethrow_exception(cacheFailure);
}

void TPlmDMTable::LoadPendingUpTo(int index) {
    while (int(LoadedRecords.size()) <= index && LoadedRecords.size() < PendingImages.size()) {
        const size_t record = LoadedRecords.size();
        if (!LoadByGet) {
            // the records of the request are asked for once, whatever answer comes
            if (!UseCache || !LoadPendingFromCache(record)) LoadPendingByFiles(record);
            if (LoadedRecords.size() <= record) throw Exception("Study table: the table was cleared during the load");
            continue;
        }
        TPlmCustomDicomConnection& client = Client();
        LoadedRecords.push_back(nullptr);
        const std::string uid = Trim(PendingImages[record]->GetString(0x0008, 0x0018));
        CheckTableUID(uid, "SOP Instance UID");
        TStudyTableFiles received;
        received.Records = {record};
        std::exception_ptr failure;
        try {
            client.Get(Identifier("IMAGE", 0x0008, 0x0018, uid));
        } catch (...) {
            failure = std::current_exception();
        }
        if (AppSrvClient) TakeReceived(received);
        AddLoaded(received, true);
        if (failure) {
            LeavePending(record);
            std::rethrow_exception(failure);
        }
        // a handler of Add may have cleared the table
        if (record >= LoadedRecords.size()) throw Exception("Study table: the table was cleared during the load");
    }
}

void TPlmDMTable::LeavePending(size_t first) {
    while (LoadedRecords.size() > first && !LoadedRecords.back()) LoadedRecords.pop_back();
}

} // namespace vistrel
