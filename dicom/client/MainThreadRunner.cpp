/*
 * Lets a worker post a call to the main thread and sleep until the call has finished or an abort
 * releases it. Both sides share one TSyncCall through a shared_ptr, so the state outlives
 * whichever side leaves first. The worker attaches it to the signal, posts, waits and detaches;
 * Abort marks the same state as abandoned and wakes the worker.
 */
#include "dicom/client/MainThreadRunner.h"

#include <utility>

namespace vistrel {

struct TSyncCall {
    std::mutex Mutex;
    std::condition_variable Changed;
    std::function<void()> Call;
    std::exception_ptr Error;
    bool Finished = false;
    bool Abandoned = false;
};

void TAbortSignal::Abort() {
    std::shared_ptr<TSyncCall> call;
    {
        std::lock_guard lock(Mutex);
        Set = true;
        call = Waiting;
    }
    if (!call) return;
    {
        // The signal's own lock is released by now, so the two mutexes are not held together.
        std::lock_guard lock(call->Mutex);
        call->Abandoned = true;
    }
    call->Changed.notify_all();
}

bool TAbortSignal::Aborted() const {
    std::lock_guard lock(Mutex);
    return Set;
}

void TAbortSignal::Reset() {
    std::lock_guard lock(Mutex);
    Set = false;
}

bool TAbortSignal::Attach(const std::shared_ptr<TSyncCall>& call) {
    std::lock_guard lock(Mutex);
    // Tested under the lock Abort takes, so an abort is either seen here or finds the call in
    // Waiting.
    if (Set) return false;
    Waiting = call;
    return true;
}

void TAbortSignal::Detach() {
    std::lock_guard lock(Mutex);
    Waiting.reset();
}

bool TMainThreadRunner::RunAndWait(std::function<void()> call, TAbortSignal& abort) {
    auto sync = std::make_shared<TSyncCall>();
    sync->Call = std::move(call);
    if (!abort.Attach(sync)) return false;
    try {
        Post([sync] {
            std::function<void()> body;
            {
                std::lock_guard lock(sync->Mutex);
                if (sync->Abandoned) return;
                // Moved out so that the body runs unlocked and an abort can get through meanwhile.
                body = std::move(sync->Call);
            }
            std::exception_ptr error;
            try {
                body();
            } catch (...) {
                error = std::current_exception();
            }
            body = nullptr; // what the call still holds goes here, on the main thread
            {
                std::lock_guard lock(sync->Mutex);
                sync->Error = error;
                sync->Finished = true;
            }
            sync->Changed.notify_all();
        });
    } catch (...) {
        abort.Detach();
        throw;
    }
    bool ran;
    std::exception_ptr error;
    {
        std::unique_lock lock(sync->Mutex);
        sync->Changed.wait(lock, [&] { return sync->Finished || sync->Abandoned; });
        // If both flags are set, the finished call wins over the abort.
        ran = sync->Finished;
        error = sync->Error;
    }
    abort.Detach();
    if (!ran) return false;
    if (error) std::rethrow_exception(error);
    return true;
}

} // namespace vistrel
