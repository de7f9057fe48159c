#pragma once
// TPlmDicomConnectionThread: the worker thread of the library. It runs one job
// at a time outside the main thread and hands every data set it reads to the
// main thread, one by one, through a TMainThreadRunner. In caller-thread mode
// the jobs run inside the caller's thread and the events are called directly.
//
// Ownership: each data set handed over goes to the handler (or, with a notify
// window, to TargetDatasets); one that nobody takes is freed. A loader bound to
// a target (TargetDatasets or NotifyWindow being a TLoaderTarget) stops when
// that target is destroyed, and its pending deliveries are dropped.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dicom/client/LoaderNotifyWindow.h"
#include "dicom/client/MainThreadRunner.h"
#include "dicom/client/PrintFilm.h"
#include "dicom/client/RowCursor.h"
#include "platform/runtime/Events.h"
#include "platform/runtime/Streams.h"

namespace vistrel {

class TConnectionThreads;
class TDicomAttribute;
class TDicomAttributes;
class TDicomDataset;
class TDicomDatasets;
class TPlmDicomConnection;
class TUiDialog;

enum TConnectionThreadJob : uint8_t {
    tjNone = 0,
    tjStoreDatasets = 1,
    tjGetImages = 2,
    tjStoreFiles = 3,
    tjLoadFiles = 4,
    tjScanFolder = 5,
    tjPrint = 6,
    tjLoadSeriesRows = 7,
    tjLoadImageRows = 8,
    tjWadoRetrieve = 9,
    tjServerRetrieve = 10,
    tjReserved = 11,
};

// The handler takes the data set; a null one marks a series boundary.
using TConnectionDatasetEvent = std::function<void(TObject* sender, std::unique_ptr<TDicomDataset> dataset)>;
using TConnectionAttributeEvent = std::function<void(TObject* sender, TDicomAttribute* attribute)>;
using TConnectionProgressEvent = std::function<void(TObject* sender, int index)>;
using TPlmDicomConnectionHttpGetEvent = std::function<void(TObject* sender, const std::string& url, TStream& stream)>;

// Reads one file as the loading jobs do: a regular file that the Part 10 reader
// accepts gives its data set, anything else nullptr. When stop is set, the read
// gives up (nullptr) at its next read once stop() holds.
std::unique_ptr<TDicomDataset> ReadLoaderFile(const std::string& fileName,
                                              const std::function<bool()>& stop = {});

// One file as the viewer's load reads it. A file read in part (cut short, a length that
// does not fit its value) gives what was read, with the whole frames of a cut pixel data,
// and why it is incomplete; a file with nothing readable gives no data set and why. A
// stopped read gives neither.
struct TLoaderRead {
    std::unique_ptr<TDicomDataset> Dataset;
    std::string Incomplete;
    std::string Refused;
};
TLoaderRead ReadLoaderFilePartly(const std::string& fileName, const std::function<bool()>& stop = {});
// "n quadros inteiros foram lidos." (singular for 1).
std::string FramesKeptText(int frames);

// What frees a thread that ends after one job (FreeOnTerminate), right after its OnTerminate.
class TLoaderOwner {
public:
    virtual void Release(TPlmDicomConnectionThread* thread) = 0;

protected:
    ~TLoaderOwner() = default;
};

// The print settings (TPrintSettings) are its fields too, read by tjPrint.
class TPlmDicomConnectionThread : public TObject, public TPrintSettings, public TBoundLoader {
public:
    // Not in caller-thread mode the worker starts at once and waits for its
    // first job; it needs the runner, which must outlive it.
    explicit TPlmDicomConnectionThread(bool runInCallerThread, TMainThreadRunner* runner = nullptr);
    // Stops the job, drops what was not delivered and joins the worker (a
    // worker waiting in a hand-over is released). OnTerminate is not called.
    ~TPlmDicomConnectionThread() override;
    TPlmDicomConnectionThread(const TPlmDicomConnectionThread&) = delete;
    TPlmDicomConnectionThread& operator=(const TPlmDicomConnectionThread&) = delete;

    // Job tjLoadFiles with a copy of the list / tjScanFolder, then Resume.
    void StartLoadFiles(const std::vector<std::string>& files);
    void StartScanFolder(const std::string& folder);
    // Runs the job named by Job: releases the waiting worker, or in caller-
    // thread mode runs it here and then calls OnTerminate (an exception reaches
    // the caller and OnTerminate is not called).
    void Resume();

    // Any thread: the job stops at its next check; a waiting worker ends.
    void Terminate();
    bool Terminated() const { return TerminatedFlag.load(); }
    // Main thread: Terminate, release a hand-over in wait and drop every
    // delivery not yet run (OnTerminate included).
    void Cancel();
    // The worker has left its loop (thread mode).
    bool Finished() const { return FinishedFlag.load(); }
    // Main thread: finished, and its OnTerminate has run or was dropped; an owner
    // that frees a loader before this holds loses its end event.
    bool Ended() const { return Finished() && (FinishDelivered || Link->Dropped); }

    // Main thread, before a job starts. A target that is a TLoaderTarget binds
    // this loader to it.
    void SetTargetDatasets(TDicomDatasets* target);
    TDicomDatasets* GetTargetDatasets() const { return TargetDatasets; }
    void SetNotifyWindow(TLoaderNotifyWindow* window);
    TLoaderNotifyWindow* GetNotifyWindow() const { return NotifyWindow; }

    // For the jobs: reports a status text (posted or through OnStatus).
    void ReportStatus(const std::string& text);

    // Rows := rows, which the thread then owns and frees with itself (the rows
    // of tjLoadSeriesRows). Rows set directly stay the caller's (tjLoadImageRows).
    void TakeRows(std::unique_ptr<TRowCursor> rows);

    const bool RunInCallerThread;
    TConnectionThreadJob Job = tjNone;
    // Thread mode: run one job, then end (OnTerminate; a TConnectionThreads
    // that adopted the thread then frees it).
    bool FreeOnTerminate = false;
    std::vector<std::string> FileList;
    // The list is owned, the data sets are not: the input of tjStoreDatasets (which,
    // with StoreOriginal, frees them at its end) and tjPrint; tjGetImages and the row
    // and server jobs append each data set they hand over, an entry that stays valid
    // only while its receiver keeps that data set.
    std::vector<TDicomDataset*> DatasetList;
    std::string Folder;
    std::string Host = "127.0.0.1";
    int32_t Port = 104;
    std::string CallingTitle;
    std::string CalledTitle;
    int32_t ReceiveTimeout = 240000;
    // Consumed by tjGetImages and tjServerRetrieve, also when they fail.
    std::unique_ptr<TDicomAttributes> Identifier;
    // tjStoreDatasets sends the data sets' own attributes (each is left with an empty
    // list) instead of copies.
    bool StoreOriginal = false;
    // The rows of tjLoadSeriesRows and tjLoadImageRows, read from the first on.
    TRowCursor* Rows = nullptr;
    // The archive folder those rows name files in.
    std::string ArchiveRoot;
    // Not owned: its (2809,002B) items name the objects of tjWadoRetrieve.
    TDicomDataset* JobDataset = nullptr;
    std::string WadoBaseURL;
    // Asked for when not empty.
    std::string WadoTransferSyntax;
    // tjWadoRetrieve delivers key images only.
    bool KeyImagesOnly = false;
    int32_t NotifyTag = 0;

    // Written by the worker; valid only inside the call they are made for.
    TDicomDataset* LastDataset = nullptr;
    // Jobs tjLoadFiles and tjScanFolder: the file of the data set handed over and why it
    // is incomplete (empty for a whole one), written with LastDataset; and each file of the
    // job with nothing readable, with why (also written to stderr, the load's log), read
    // once the job ended.
    std::string LastFileName;
    std::string LastIncomplete;
    std::vector<std::pair<std::string, std::string>> RefusedFiles;
    TDicomAttribute* LastAttribute = nullptr;
    int32_t StoreIndex = 0;
    std::string StatusText;
    // Thread mode: what ended the job loop, for OnTerminate.
    std::exception_ptr FatalException;

    TConnectionDatasetEvent OnDataset;
    TConnectionAttributeEvent OnAttribute;
    TConnectionProgressEvent OnStoreProgress;
    TNotifyEvent OnStatus;
    TPlmDicomConnectionHttpGetEvent OnHttpGet;
    TNotifyEvent OnJobStart;
    // Main thread, after the worker has ended (or after the job in caller-
    // thread mode).
    TNotifyEvent OnTerminate;

private:
    friend class TConnectionThreads;

    // Deliveries posted to the main thread check it before they run.
    struct TDeliveryLink {
        bool Dropped = false;
    };

    void ThreadMain();
    void Execute();
    void RunJob();
    void LoadFiles();
    void ScanFolder();
    // One file of tjLoadFiles or tjScanFolder: read (in part, too) and handed over.
    void LoadFile(const std::string& path);
    // The row and WADO jobs (PlmDicomConnectionThreadRowJobs.cpp).
    void LoadSeriesRows();
    void LoadImageRows();
    void WadoRetrieve();
    // The store and C-GET jobs (PlmDicomConnectionThreadNetJobs.cpp).
    void StoreDatasets();
    void GetImages();
    void StoreFiles();
    // The retrieval from the application server (PlmDicomConnectionThreadServerJob.cpp).
    void ServerRetrieve();
    // Its retry dialog is shown on the main thread; a cancel answers Abort.
    std::unique_ptr<TPlmDicomConnection> NewConnection();
    int ShowDialogOnMainThread(const std::shared_ptr<TUiDialog>& dialog);
    // The print job (PlmDicomConnectionThreadPrint.cpp).
    void Print();
    // Stores one data set's attributes over a connection of its own; the outcome goes
    // into StatusText, a failure also as a status report; then OnStoreProgress(index).
    void StoreOne(TDicomAttributes& attributes, int index);
    void HandOver(std::unique_ptr<TDicomDataset> dataset);
    // A new series follows: LastDataset none, then WM_LOADER_STATUS with
    // lParam -1, or OnDataset with no data set.
    void SeriesBoundary();
    void Notify(uint32_t message, intptr_t lParam);
    // Runs on the main thread (posted or synchronous) unless dropped.
    void Deliver(std::function<void()> call);
    // False when the wait was cancelled.
    bool DeliverAndWait(std::function<void()> call);
    bool WaitForRelease();
    void Bind(TLoaderTarget* target);
    void Unbind(TLoaderTarget* target);
    void TargetGone(TLoaderTarget* target) override;
    void Finish();

    TMainThreadRunner* Runner;
    TDicomDatasets* TargetDatasets = nullptr;
    TLoaderNotifyWindow* NotifyWindow = nullptr;
    TLoaderOwner* Owner = nullptr;
    std::unique_ptr<TRowCursor> OwnedRows;
    std::vector<TLoaderTarget*> BoundTargets;
    std::shared_ptr<TDeliveryLink> Link = std::make_shared<TDeliveryLink>();
    TAbortSignal HandOverAbort;
    // Looked at inside each read of a file, not only between files.
    const std::function<bool()> StopRequest = [this] { return Terminated(); };

    std::atomic<bool> TerminatedFlag{false};
    std::atomic<bool> FinishedFlag{false};
    bool FinishDelivered = false; // main thread
    std::mutex ReleaseMutex;
    std::condition_variable Released;
    int PendingReleases = 0;
    std::thread Worker;
};

} // namespace vistrel
