/*
 * Runs loading jobs on a worker thread, or in the caller's thread, and passes each data set on to
 * a notify window or a handler. A start sets Job and its input before Resume counts a release;
 * that wakes the worker in WaitForRelease, and Execute runs the job, whose files go through
 * ReadLoaderFilePartly and HandOver. Deliveries from the worker are queued on the runner and look
 * at the shared Link when they run, so a cancelled loader gets no late calls. The termination flag
 * is checked between files and inside each read. A file cut short still yields its whole elements
 * and, through AddWholeFrames, its whole frames.
 */
#include "dicom/client/PlmDicomConnectionThread.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "dicom/client/DicomFolderWalk.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_Stream.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/dictionary/DCM_UID.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// Unwinds the reader from inside a read. ReadLoaderFilePartly catches it as an ordinary exception
// and, because stop() holds by then, reports no refusal.
VISTREL_EXCEPTION(ELoadStopped, Exception);

// Reads through to a file stream until the loader is told to stop: a long read
// (a huge value, or a long run of small elements) then ends at its next read.
class TStoppableStream : public TStream {
public:
    TStoppableStream(TStream& source, const std::function<bool()>& stop) : Source(source), Stop(stop) {}

    // A read of 10 MiB is done as 4, 4 and 2 MiB, with three looks at Stop. A slice that comes
    // back short ends the loop, and the count returned is what was really read.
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
    // Both are references: the file stream and the stop function must outlive this object, which
    // is why it is made in the same scope as the load.
    TStream& Source;
    const std::function<bool()>& Stop;
};

} // namespace

namespace {

constexpr uint32_t PixelDataTag = 0x7FE00010;

// The uncompressed syntaxes, where the frame size follows from the attributes alone;
// AddWholeFrames cuts a value of known length only in these.
bool NativeSyntax(int32_t syntax) { return syntax == tsIL || syntax == tsEL || syntax == tsEB; }

uint32_t LittleDWord(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Byte i counts from the lowest: 0x00000102 is written as 02 01 00 00, or as 00 00 01 02 when
// bigEndian.
void PutDWord(uint8_t* p, uint32_t v, bool bigEndian) {
    for (int i = 0; i < 4; ++i) p[bigEndian ? 3 - i : i] = uint8_t(v >> (8 * i));
}

// The bytes of [from, from + count) of the file.
std::vector<uint8_t> FileBytes(TStream& file, int64_t from, int64_t count) {
    std::vector<uint8_t> bytes(size_t(std::max<int64_t>(0, count)));
    file.SetPosition(from);
    // A short read gives an empty vector, never a partial one, so callers need only compare the
    // size. The file position is moved in either case.
    if (!bytes.empty() && file.Read(bytes.data(), count) != count) bytes.clear();
    return bytes;
}

// A pixel data element cut short at `at` (the end of the last whole element): the data
// set gets the frames of it that are whole, read again from a copy that ends after them.
// Returns how many there are.
int AddWholeFrames(TDicomAttributes& list, TStream& file, int64_t at, int32_t syntax) {
    const int64_t size = file.GetSize();
    // Without a known syntax, a recorded whole element or bytes after it, there is nothing to
    // rebuild.
    if (syntax < 0 || at <= 0 || at >= size) return 0;
    TDicomStream header(file, syntax);
    header.Seek(at);
    TDicomAttribute element(&list);
    uint32_t length = 0;
    // The cut must lie in the pixel data itself; if another element follows the last whole one, no
    // frames can be recovered.
    if (!header.ReadHeader(element, length) || element.Tag() != PixelDataTag) return 0;
    const int64_t valueAt = header.GetPosition();
    const int64_t left = size - valueAt;
    // Starts with the element's header exactly as the file has it; the value that fits is added
    // behind it below.
    std::vector<uint8_t> copy = FileBytes(file, at, valueAt - at);
    if (copy.size() < 4) return 0;
    int whole = 0;
    if (length != DicomUndefinedLength) {
        if (!NativeSyntax(syntax)) return 0;
        const int64_t frameBits = NativeFrameBits(list);
        const int64_t frames = std::max(1, list.GetInteger(0x0028, 0x0008));
        if (frameBits <= 0 || frameBits > 8 * left) return 0;
        // With 4194304 bits a frame, 10 frames stated and 1300000 bytes left, 10400000 / 4194304
        // gives 2 whole frames, and the value kept is 1048576 bytes. The rounding up matters for
        // frames that do not end on a byte.
        whole = int(std::min(frames, 8 * left / frameBits));
        const int64_t bytes = (whole * frameBits + 7) / 8;
        // 0xFFFFFFFF would mean undefined length, so the largest length that can be written is one
        // less.
        if (bytes > 0xFFFFFFFEll) return 0;
        // The length is the last 4 bytes of the header. It is replaced by the shortened one, or
        // the reader would find this copy cut short as well.
        PutDWord(copy.data() + copy.size() - 4, uint32_t(bytes), syntax == tsEB);
        std::vector<uint8_t> value = FileBytes(file, valueAt, bytes);
        if (int64_t(value.size()) != bytes) return 0;
        copy.insert(copy.end(), value.begin(), value.end());
        // The frame count has to agree with the shortened value, since later readers divide the
        // pixel data by it.
        if (whole < frames) list.SetInteger(0x0028, 0x0008, whole);
    } else {
        // items: the offset table, then fragments; up to the last one that is whole
        int64_t end = valueAt;
        int items = 0;
        for (;;) {
            const std::vector<uint8_t> item = FileBytes(file, end, 8);
            if (item.size() != 8 || LittleDWord(item.data()) != 0xE000FFFEu) break;
            const uint32_t itemLength = LittleDWord(item.data() + 4);
            // An item that runs past the end of the file is the cut one: it is left out, and end
            // stays behind the last whole item.
            if (itemLength > size - end - 8) break;
            end += 8 + int64_t(itemLength);
            ++items;
        }
        // The first item is the offset table, so at least two are needed for one fragment; for the
        // same reason whole is items - 1 below.
        if (items < 2) return 0;
        std::vector<uint8_t> value = FileBytes(file, valueAt, end - valueAt);
        if (int64_t(value.size()) != end - valueAt) return 0;
        copy.insert(copy.end(), value.begin(), value.end());
        // The sequence delimiter the cut file lacks; an element of undefined length has no other
        // end.
        const uint8_t delimiter[8] = {0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0};
        copy.insert(copy.end(), delimiter, delimiter + 8);
        whole = items - 1;
    }
    TMemoryStream part;
    part.WriteBuffer(copy.data(), int64_t(copy.size()));
    part.SetPosition(0);
    ReadData(list, 0, part, syntax, false, false);
    TDicomAttribute* pixels = list.Find(0x7FE0, 0x0010);
    if (!pixels) return 0;
    if (pixels->GetCount() > 1 && list.GetInteger(0x0028, 0x0008) <= 1) MergeFragments(*pixels);
    return std::min(whole, pixels->GetCount());
}

} // namespace

// Elements go straight into the data set's list, so those read before an exception are still
// there. A truncation is caught in the inner block, while the file is open for AddWholeFrames to
// read again; any other error reaches the outer one and the data set is given up.
TLoaderRead ReadLoaderFilePartly(const std::string& fileName, const std::function<bool()>& stop) {
    TLoaderRead read;
    auto dataset = std::make_unique<TDicomDataset>();
    try {
        // the file stream opens regular files only: a FIFO or a device is refused
        TFileStream file(fileName, TFileMode::fmOpenRead);
        // where the last whole element of the data set ends
        int64_t wholeTo = 0;
        // The callback writes to a local variable, so it is taken off again before the data set
        // can leave this function.
        dataset->Attributes->OnReadAttribute = [&](TObject*, TDicomAttribute*, int64_t position) { wholeTo = position; };
        try {
            if (stop) {
                TStoppableStream stoppable(file, stop);
                dataset->LoadFromStream(stoppable, false, false);
            } else {
                dataset->LoadFromStream(file, false, false);
            }
        } catch (const EDicomTruncated& e) {
            dataset->Attributes->OnReadAttribute = nullptr;
            if (stop && stop()) return read;
            if (dataset->Attributes->GetCount() == 0) {
                read.Refused = e.Message;
                return read;
            }
            read.Incomplete = e.Message;
            TDicomAttributes& list = *dataset->Attributes;
            if (!list.Find(0x7FE0, 0x0010)) {
                int whole = 0;
                try {
                    whole = AddWholeFrames(list, file, wholeTo, dataset->LoadedSyntax);
                } catch (const Exception&) {
                    // A failed rebuild may have left a pixel element behind; it is removed and the
                    // rest of the data set is still returned.
                    list.Delete(0x7FE0, 0x0010);
                    whole = 0;
                }
                if (whole > 0) read.Incomplete += "\n" + FramesKeptText(whole);
            }
        }
        dataset->Attributes->OnReadAttribute = nullptr;
    } catch (const std::exception& e) {
        // A stopped read leaves both texts empty, so LoadFile neither logs the file nor lists it
        // as refused.
        if (!(stop && stop())) read.Refused = e.what();
        return read;
    }
    read.Dataset = std::move(dataset);
    return read;
}

std::string FramesKeptText(int frames) {
    return frames == 1 ? std::string("1 quadro inteiro foi lido.") : IntToStr(frames) + " quadros inteiros foram lidos.";
}

std::unique_ptr<TDicomDataset> ReadLoaderFile(const std::string& fileName, const std::function<bool()>& stop) {
    TLoaderRead read = ReadLoaderFilePartly(fileName, stop);
    // a partial read is no data set here
    if (!read.Incomplete.empty()) return nullptr;
    return std::move(read.Dataset);
}

TPlmDicomConnectionThread::TPlmDicomConnectionThread(bool runInCallerThread, TMainThreadRunner* runner)
    : RunInCallerThread(runInCallerThread), Runner(runner) {
    if (RunInCallerThread) return;
    if (!Runner) throw EInvalidOperation("A loader thread needs a main-thread runner");
    // Started in the constructor's body, when the members are built: the worker uses the mutex,
    // the condition and the flags at once.
    Worker = std::thread([this] { ThreadMain(); });
}

TPlmDicomConnectionThread::~TPlmDicomConnectionThread() {
    // Has to come before the join: a worker waiting for the main thread in DeliverAndWait would
    // otherwise never end, as the main thread would be waiting here.
    Cancel();
    // The targets outlive this loader and must not call TargetGone on it once it is freed.
    for (TLoaderTarget* target : BoundTargets) std::erase(target->Loaders, this);
    BoundTargets.clear();
    if (Worker.joinable()) {
        // A thread that joins itself gets an exception, so on the worker it is detached instead.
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
    // HandOver adds to the target without a null check, so a window alone is refused before any
    // job runs.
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
        // A count and not a flag: a Resume during a running job is kept, and the loop in Execute
        // runs once more after it.
        ++PendingReleases;
    }
    Released.notify_all();
}

void TPlmDicomConnectionThread::Terminate() {
    TerminatedFlag.store(true);
    {
        // The empty lock is needed. It makes sure the worker is either still ahead of its check or
        // already asleep; without it the notification could fall between the two and be lost.
        std::lock_guard lock(ReleaseMutex);
    }
    Released.notify_all();
}

void TPlmDicomConnectionThread::Cancel() {
    Terminate();
    HandOverAbort.Abort();
    // Covers the calls already queued, which the abort signal does not reach. The flag is a plain
    // bool, so it may only be used on the main thread, where the deliveries run.
    Link->Dropped = true;
}

bool TPlmDicomConnectionThread::WaitForRelease() {
    std::unique_lock lock(ReleaseMutex);
    Released.wait(lock, [this] { return PendingReleases > 0 || Terminated(); });
    // Termination wins over releases still counted: jobs that were waiting are not run.
    if (Terminated()) return false;
    --PendingReleases;
    return true;
}

void TPlmDicomConnectionThread::ThreadMain() {
    if (WaitForRelease()) Execute();
    TerminatedFlag.store(true);
    // before the post, so that a loop woken by it sees the end
    FinishedFlag.store(true);
    // The queued call holds its own share of the link, so it can still read Dropped after this
    // object is gone, and touches this only when it is false.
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
        // Kept for OnTerminate to look at. A job that throws ends the loop, and its
        // WM_LOADER_JOBDONE is not sent.
        FatalException = std::current_exception();
    }
    TerminatedFlag.store(true);
}

void TPlmDicomConnectionThread::Finish() {
    // Set before the event, so that Ended() already holds inside an OnTerminate handler.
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
        LoadFile(FileList[i]);
    }
}

void TPlmDicomConnectionThread::ScanFolder() {
    WalkDicomFolder(
        Folder, [this](const std::string& path) { LoadFile(path); }, [this] { return Terminated(); });
}

void TPlmDicomConnectionThread::LoadFile(const std::string& path) {
    TLoaderRead read = ReadLoaderFilePartly(path, StopRequest);
    if (!read.Refused.empty()) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), read.Refused.c_str());
        RefusedFiles.emplace_back(path, read.Refused);
    }
    // Null for a refused file and for a stopped read. A file read in part does have a data set,
    // and goes on with its reason in LastIncomplete.
    if (!read.Dataset) return;
    LastFileName = path;
    LastIncomplete = std::move(read.Incomplete);
    // An OnDataset handler can read the two fields set above because HandOver returns only after
    // it has run or was cancelled.
    HandOver(std::move(read.Dataset));
    LastFileName.clear();
    LastIncomplete.clear();
}

void TPlmDicomConnectionThread::HandOver(std::unique_ptr<TDicomDataset> dataset) {
    LastDataset = dataset.get();
    // The raw pointer is taken before the data set is moved away; the list does not keep it alive.
    if (Job == tjGetImages || Job == tjLoadSeriesRows || Job == tjLoadImageRows || Job == tjServerRetrieve)
        DatasetList.push_back(dataset.get());
    if (NotifyWindow) {
        TDicomDatasets* target = TargetDatasets;
        TLoaderNotifyWindow* window = NotifyWindow;
        const int32_t tag = NotifyTag;
        // std::function needs a copyable closure and unique_ptr is not, hence the shared wrapper.
        // If the call is dropped, the last copy of the closure frees the data set.
        auto parcel = std::make_shared<std::unique_ptr<TDicomDataset>>(std::move(dataset));
        // the add runs on the main thread too, so the list is never read and changed at once
        Deliver([target, window, tag, parcel] {
            target->Add(std::move(*parcel));
            // The index is that of the data set just added: with 3 in the list before, the message
            // carries 3.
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
        // The -1 tells a boundary from the 0 that ReportStatus sends with the same message. It is
        // posted like the data sets, so it keeps its place among them.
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
    // The assignment above frees the rows owned before, so Rows must be set again or it could
    // point to them.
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
    // Posted without waiting; the closure carries copies, so changes to the loader's fields do not
    // affect a message already queued.
    Deliver([window, message, tag, lParam] { Fire(window->OnMessage, window, message, tag, lParam); });
}

void TPlmDicomConnectionThread::Deliver(std::function<void()> call) {
    if (RunInCallerThread) {
        call();
        return;
    }
    auto link = Link;
    Runner->Post([link, call = std::move(call)] {
        // Checked when the call runs and not when it is posted, so a Cancel in between still stops
        // it.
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
    // One object can be both the target list and the notify window. It is unbound only when it
    // does not still serve as the window; SetNotifyWindow makes the same check the other way
    // round.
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
    // A target is entered once on both sides even when it has both roles, so a single Unbind
    // clears it. Null, from a list that is no TLoaderTarget, is ignored.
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
    // Only this side is cleared, as the target is going away and its own list is left alone; the
    // destructor then no longer reaches for it.
    std::erase(BoundTargets, target);
    Cancel();
}

} // namespace vistrel
