#include "dicom/client/PlmDicomConnectionThread.h"

#include <algorithm>
#include <utility>

#include "dicom/client/DicomFolderWalk.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

VISTREL_EXCEPTION(ELoadStopped, Exception);

// Reads through to a file stream until the loader is told to stop: a long read
// (a huge value, or a long run of small elements) then ends at its next read.
class TStoppableStream : public TStream {
public:
    TStoppableStream(TStream& source, const std::function<bool()>& stop) : Source(source), Stop(stop) {}

    int64_t Read(void* buffer, int64_t count) override {
        // one huge value is read in slices, each after a look at the stop request
        constexpr int64_t slice = int64_t(1) << 22;
        int64_t done = 0;
        while (done < count) {
            if (Stop()) throw ELoadStopped("The load was stopped");
            const int64_t asked = std::min(slice, count - done);
            const int64_t got = Source.Read(static_cast<uint8_t*>(buffer) + done, asked);
            if (got > 0) done += got;
            if (got < asked) break;
        }
        return done;
    }
    int64_t Write(const void*, int64_t) override { throw EWriteError("Stream write error"); }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        if (Stop()) throw ELoadStopped("The load was stopped");
        return Source.Seek(offset, origin);
    }
    int64_t GetSize() override { return Source.GetSize(); }
    void SetSize(int64_t) override { throw EStreamError("Cannot set the size of a file being loaded"); }

private:
    TStream& Source;
    const std::function<bool()>& Stop;
};

} // namespace

std::unique_ptr<TDicomDataset> ReadLoaderFile(const std::string& fileName, const std::function<bool()>& stop) {
    auto dataset = std::make_unique<TDicomDataset>();
    try {
        // the file stream opens regular files only: a FIFO or a device is refused
        TFileStream file(fileName, TFileMode::fmOpenRead);
        if (stop) {
            TStoppableStream stoppable(file, stop);
            dataset->LoadFromStream(stoppable, false, false);
        } else {
            dataset->LoadFromStream(file, false, false);
        }
    } catch (const std::exception&) {
        return nullptr;
    }
    return dataset;
}

TPlmDicomConnectionThread::TPlmDicomConnectionThread(bool runInCallerThread, TMainThreadRunner* runner)
    : RunInCallerThread(runInCallerThread), Runner(runner) {
    if (RunInCallerThread) return;
    if (!Runner) throw EInvalidOperation("A loader thread needs a main-thread runner");
    Worker = std::thread([this] { ThreadMain(); });
}

TPlmDicomConnectionThread::~TPlmDicomConnectionThread() {
    Cancel();
    for (TLoaderTarget* target : BoundTargets) std::erase(target->Loaders, this);
    BoundTargets.clear();
    if (Worker.joinable()) {
        if (Worker.get_id() == std::this_thread::get_id())
            Worker.detach();
        else
            Worker.join();
    }
}

void TPlmDicomConnectionThread::StartLoadFiles(const std::vector<std::string>& files) {
    Job = tjLoadFiles;
    FileList = files;
    Resume();
}

void TPlmDicomConnectionThread::StartScanFolder(const std::string& folder) {
    Job = tjScanFolder;
    Folder = folder;
    Resume();
}

void TPlmDicomConnectionThread::Resume() {
    if (NotifyWindow && !TargetDatasets)
        throw EInvalidOperation("A loader with a notify window needs its target data sets");
    if (RunInCallerThread) {
        Execute();
        Fire(OnTerminate, this);
        return;
    }
    if (Terminated() || Finished()) throw EInvalidOperation("The loader thread has ended");
    {
        std::lock_guard lock(ReleaseMutex);
        ++PendingReleases;
    }
    Released.notify_all();
}

void TPlmDicomConnectionThread::Terminate() {
    TerminatedFlag.store(true);
    {
        std::lock_guard lock(ReleaseMutex);
    }
    Released.notify_all();
}

void TPlmDicomConnectionThread::Cancel() {
    Terminate();
    HandOverAbort.Abort();
    Link->Dropped = true;
}

bool TPlmDicomConnectionThread::WaitForRelease() {
    std::unique_lock lock(ReleaseMutex);
    Released.wait(lock, [this] { return PendingReleases > 0 || Terminated(); });
    if (Terminated()) return false;
    --PendingReleases;
    return true;
}

void TPlmDicomConnectionThread::ThreadMain() {
    if (WaitForRelease()) Execute();
    TerminatedFlag.store(true);
    // before the post, so that a loop woken by it sees the end
    FinishedFlag.store(true);
    auto link = Link;
    try {
        Runner->Post([this, link] {
            if (!link->Dropped) Finish();
        });
    } catch (...) {
        // nothing can be reported from here; the owner still joins the thread
    }
}

void TPlmDicomConnectionThread::Execute() {
    if (RunInCallerThread) {
        RunJob();
        if (NotifyWindow) Notify(WM_LOADER_JOBDONE, 0);
        return;
    }
    try {
        while (!Terminated()) {
            RunJob();
            if (NotifyWindow) Notify(WM_LOADER_JOBDONE, 0);
            if (FreeOnTerminate) break;
            if (!WaitForRelease()) break;
        }
    } catch (...) {
        FatalException = std::current_exception();
    }
    TerminatedFlag.store(true);
}

void TPlmDicomConnectionThread::Finish() {
    FinishDelivered = true;
    Fire(OnTerminate, this);
    if (FreeOnTerminate && Owner) Owner->Release(this); // frees this object
}

void TPlmDicomConnectionThread::RunJob() {
    switch (Job) {
    case tjNone:
    case tjReserved:
        return;
    case tjStoreDatasets: StoreDatasets(); return;
    case tjGetImages: GetImages(); return;
    case tjStoreFiles: StoreFiles(); return;
    case tjPrint: Print(); return;
    case tjLoadFiles:
        LoadFiles();
        return;
    case tjScanFolder:
        ScanFolder();
        return;
    case tjLoadSeriesRows: LoadSeriesRows(); return;
    case tjLoadImageRows: LoadImageRows(); return;
    case tjWadoRetrieve: WadoRetrieve(); return;
    case tjServerRetrieve: ServerRetrieve(); return;
    default:
        throw EInvalidOperation("Connection thread job not available: " + IntToStr(int(Job)));
    }
}

void TPlmDicomConnectionThread::LoadFiles() {
    const size_t count = FileList.size();
    for (size_t i = 0; i < count; ++i) {
        if (Terminated()) return;
        if (auto dataset = ReadLoaderFile(FileList[i], StopRequest)) HandOver(std::move(dataset));
    }
}

void TPlmDicomConnectionThread::ScanFolder() {
    WalkDicomFolder(
        Folder,
        [this](const std::string& path) {
            if (auto dataset = ReadLoaderFile(path, StopRequest)) HandOver(std::move(dataset));
        },
        [this] { return Terminated(); });
}

void TPlmDicomConnectionThread::HandOver(std::unique_ptr<TDicomDataset> dataset) {
    LastDataset = dataset.get();
    if (Job == tjGetImages || Job == tjLoadSeriesRows || Job == tjLoadImageRows || Job == tjServerRetrieve)
        DatasetList.push_back(dataset.get());
    if (NotifyWindow) {
        TDicomDatasets* target = TargetDatasets;
        TLoaderNotifyWindow* window = NotifyWindow;
        const int32_t tag = NotifyTag;
        auto parcel = std::make_shared<std::unique_ptr<TDicomDataset>>(std::move(dataset));
        // the add runs on the main thread too, so the list is never read and changed at once
        Deliver([target, window, tag, parcel] {
            target->Add(std::move(*parcel));
            Fire(window->OnMessage, window, WM_LOADER_DATASET, tag, intptr_t(target->GetCount() - 1));
        });
    } else if (OnDataset) {
        if (RunInCallerThread) {
            OnDataset(this, std::move(dataset));
        } else {
            auto handler = OnDataset;
            auto parcel = std::make_shared<std::unique_ptr<TDicomDataset>>(std::move(dataset));
            DeliverAndWait([this, handler, parcel] { handler(this, std::move(*parcel)); });
        }
    }
    LastDataset = nullptr;
}

void TPlmDicomConnectionThread::SeriesBoundary() {
    LastDataset = nullptr;
    if (NotifyWindow) {
        Notify(WM_LOADER_STATUS, -1);
    } else if (OnDataset) {
        if (RunInCallerThread) {
            OnDataset(this, nullptr);
        } else {
            auto handler = OnDataset;
            DeliverAndWait([this, handler] { handler(this, nullptr); });
        }
    }
}

void TPlmDicomConnectionThread::TakeRows(std::unique_ptr<TRowCursor> rows) {
    OwnedRows = std::move(rows);
    Rows = OwnedRows.get();
}

void TPlmDicomConnectionThread::ReportStatus(const std::string& text) {
    StatusText = text;
    if (NotifyWindow) {
        // the window's handler reads StatusText: the worker goes on once it has
        TLoaderNotifyWindow* window = NotifyWindow;
        const int32_t tag = NotifyTag;
        DeliverAndWait([window, tag] { Fire(window->OnMessage, window, WM_LOADER_STATUS, tag, intptr_t(0)); });
    } else if (OnStatus) {
        auto handler = OnStatus;
        DeliverAndWait([this, handler] { handler(this); });
    }
}

void TPlmDicomConnectionThread::Notify(uint32_t message, intptr_t lParam) {
    TLoaderNotifyWindow* window = NotifyWindow;
    const int32_t tag = NotifyTag;
    Deliver([window, message, tag, lParam] { Fire(window->OnMessage, window, message, tag, lParam); });
}

void TPlmDicomConnectionThread::Deliver(std::function<void()> call) {
    if (RunInCallerThread) {
        call();
        return;
    }
    auto link = Link;
    Runner->Post([link, call = std::move(call)] {
        if (!link->Dropped) call();
    });
}

bool TPlmDicomConnectionThread::DeliverAndWait(std::function<void()> call) {
    if (RunInCallerThread) {
        call();
        return true;
    }
    auto link = Link;
    // false: cancelled, and Terminated is set already
    return Runner->RunAndWait(
        [link, call = std::move(call)] {
            if (!link->Dropped) call();
        },
        HandOverAbort);
}

void TPlmDicomConnectionThread::SetTargetDatasets(TDicomDatasets* target) {
    if (auto* old = dynamic_cast<TLoaderTarget*>(TargetDatasets);
        old && old != static_cast<TLoaderTarget*>(NotifyWindow))
        Unbind(old);
    TargetDatasets = target;
    Bind(dynamic_cast<TLoaderTarget*>(target));
}

void TPlmDicomConnectionThread::SetNotifyWindow(TLoaderNotifyWindow* window) {
    if (NotifyWindow && static_cast<TLoaderTarget*>(NotifyWindow) != dynamic_cast<TLoaderTarget*>(TargetDatasets))
        Unbind(NotifyWindow);
    NotifyWindow = window;
    Bind(window);
}

void TPlmDicomConnectionThread::Bind(TLoaderTarget* target) {
    if (!target || std::find(BoundTargets.begin(), BoundTargets.end(), target) != BoundTargets.end()) return;
    BoundTargets.push_back(target);
    target->Loaders.push_back(this);
}

void TPlmDicomConnectionThread::Unbind(TLoaderTarget* target) {
    if (std::find(BoundTargets.begin(), BoundTargets.end(), target) == BoundTargets.end()) return;
    std::erase(BoundTargets, target);
    std::erase(target->Loaders, this);
}

void TPlmDicomConnectionThread::TargetGone(TLoaderTarget* target) {
    std::erase(BoundTargets, target);
    Cancel();
}

} // namespace vistrel
