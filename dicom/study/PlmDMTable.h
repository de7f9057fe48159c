#pragma once
// TPlmDMTable: the study table, the data-set list that a study window keeps
// for one load. On top of the list it keeps a print selection: the images
// marked as key images in a pane, each with a rendered picture. It can also fill
// itself with a whole study named by its UID from an application server
// (PlmDMTableStudy.cpp), at once or lazily, image by image, optionally keeping its files
// in the local study cache (PlmDMTableCache.cpp). Destroying the table
// stops the loaders bound to it.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dicom/client/LoaderTarget.h"
#include "dicom/client/PlmCustomDicomConnection.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "platform/graphics/Bitmap24.h"

namespace vistrel {

struct TStudyTableFiles;

using TOnAddImageEvent = std::function<void(TObject* sender, TDicomDataset* dataset)>;

// One image of the print selection, identified by (SOPInstanceUID, FrameIndex).
struct TImagesSelectedToPrint {
    std::string SOPInstanceUID;
    int32_t FrameIndex = 0;
    int32_t WindowCenter = 0;
    int32_t WindowWidth = 0;
    // The image as it was shown when selected, without overlay texts; empty
    // when it could not be rendered.
    TBitmap Bitmap;
    // Of the data set in the table; not owned.
    TDicomAttributes* Attributes = nullptr;
};

class TPlmDMTable : public TDicomDatasets, public TLoaderTarget {
public:
    TPlmDMTable() = default;
    // Stops its loaders first.
    ~TPlmDMTable() override;

    // With LazyLoad and a study's image list: the number of its images.
    int GetCount() override;
    // With LazyLoad and a study's image list: the data set of image index, the images
    // still missing up to it loaded first. An index outside the list raises EListError;
    // an image whose request loaded nothing raises. A request that raises (a network
    // failure) leaves the images after the last one it loaded to be asked for again.
    // Remove and Delete take an image's record out with its data set, so Delete(index)
    // frees image index (loading the images up to it, as Items does) and those after it
    // move down by one; Delete of an image that loaded nothing raises as its item does,
    // and the table stays. Removing and sorting load nothing and keep the series heads
    // over the loaded data sets; sorting orders the list, the items keep the image list's
    // order.
    TDicomDataset* GetItem(int index) override;
    // With a print selection: its entries; otherwise the inherited results.
    TDicomAttributes* GetKeyImage(int index) override;
    int GetKeyImageCount() override;
    // With a print selection: entry index's picture in rect less 2 pixels at
    // the right and bottom, aspect kept, at the top-left; an index outside the
    // selection or an empty picture draws nothing.
    void DrawThumbnail(TCanvas& canvas, const TRect& rect, bool fromKeyImages, int index) override;
    // The inherited Clear; StudyUID and PName become empty. The print
    // selection goes too: its entries referred to the freed data sets.
    void Clear() override;

    // A new value clears the table, the image list of the study before included, and
    // loads that study (nothing without AppSrvClient); an empty one leaves the table
    // empty. A value that is not a UID raises before the table changes.
    virtual void SetStudyUID(const std::string& value);
    // Lazily the study's image list (C-FIND), else the study by C-GET, from the cache when
    // it holds the study and CacheIsCurrent, or through the file PDU into the cache or the
    // private folder; nothing without AppSrvClient. Network failures pass to the caller;
    // what arrived before stays. A file the cache could not take stays in the private
    // folder, and the cache's error is raised once the table holds the study.
    virtual void LoadStudy();
    // Whether the server's image index of the study (the table "图像索引" over AppSrvClient,
    // filtered by its STUDYUID) agrees with the cache's image rows that are visible (those
    // CacheHasStudy leaves): as many rows, each server row's INSTANCEUID among them, none
    // with a later LAST_UPDATE_TIME than its cached row. Failures of the index raise.
    bool CacheIsCurrent(const std::string& studyUID);
    const std::string& GetStudyUID() const { return StudyUID; }

    // Item index at its current frame joins the selection (once per image and frame).
    void AddToPrintSelection(int index);
    void RemoveFromPrintSelection(int index);
    void ClearPrintSelection();
    int PrintSelectionCount();
    TImagesSelectedToPrint* PrintSelectionItem(int index);

    // None once that connection is freed.
    TConnectionRef AppSrvClient;
    std::string PName;
    int Currentindex = 0;
    int FetchCount = -1;
    TOnAddImageEvent OnNewImage;

    bool UseCache = false;
    std::string CacheFolder;
    bool LazyLoad = false;
    bool LoadByGet = false;
    std::string StudyFilter;
    std::vector<std::unique_ptr<TDicomAttributes>> PendingImages;

protected:
    // The image record whose data set it was goes with it.
    void DatasetTakenOut(TDicomDataset& dataset) override;

private:
    void FindStudyImages(const std::string& uid);
    void LoadStudyByGet(const std::string& uid);
    void LoadStudyByFiles(const std::string& uid);
    // The visible cache rows whose files are there, each file its data set's source (not
    // deleted with it), Modified when TOBESAVE is not 0; sorted in sort order 0.
    void LoadStudyFromCache();
    // With UseCache, each received file that the cache takes is copied there and its data
    // set read from the copy (a second file of one image stays where it is); the tables
    // saved after each file (saveEach) or once at the end. The first failure, or none.
    std::exception_ptr KeepInCache(TStudyTableFiles& received, bool saveEach);
    // The lazy record from the cache; false when the cache holds no row of its image. A
    // row whose file is missing loads nothing for the record.
    bool LoadPendingFromCache(size_t record);
    // One file-PDU request for the records from first on (at most 6).
    void LoadPendingByFiles(size_t first);
    // The connection's received lists as data sets, the list emptied.
    void TakeReceived(TStudyTableFiles& into);
    // Adds the data sets, passed to AddReferenceLine; each becomes that of the first
    // record asked for with its SOP Instance UID that has none yet. A whole study's get
    // the selection flags of their answer items, and collect localizers in a CT study;
    // lazy ones collect them always.
    void AddLoaded(TStudyTableFiles& loaded, bool lazy);
    // Loads the image records not yet asked for, up to index.
    void LoadPendingUpTo(int index);
    // After a request from record first on raised: the records it asked for after the
    // last one it loaded are asked for again by a later request.
    void LeavePending(size_t first);
    TPlmCustomDicomConnection& Client();
    // GetCount and GetItem serve the study's image records.
    bool LazyView() const;

    int FindEntry(const std::string& uid, int frame) const;
    // Entries whose data set has left the table (Delete, Remove) are dropped.
    void DropStaleEntries();

    std::string StudyUID;
    std::vector<std::unique_ptr<TImagesSelectedToPrint>> PrintSelection;
    // Of each image record asked for so far (a prefix of PendingImages), the data set it
    // loaded, nullptr when it loaded nothing; each data set is in the list. Emptied with
    // the data sets.
    std::vector<TDicomDataset*> LoadedRecords;
    bool AddingReceived = false;
};

} // namespace vistrel
