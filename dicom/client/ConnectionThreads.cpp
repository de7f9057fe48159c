/*
 * Takes ownership of self-ending loader threads and frees each one either when it reports back
 * through Release or, for those left, in Shutdown.
 */
#include "dicom/client/ConnectionThreads.h"

#include <utility>

#include "platform/runtime/Exceptions.h"

namespace vistrel {

TPlmDicomConnectionThread* TConnectionThreads::Adopt(std::unique_ptr<TPlmDicomConnectionThread> thread) {
    if (!thread) return nullptr;
    if (thread->RunInCallerThread) throw EInvalidOperation("A caller-thread loader is freed by its caller");
    thread->FreeOnTerminate = true;
    thread->Owner = this;
    Threads.push_back(std::move(thread));
    return Threads.back().get();
}

void TConnectionThreads::Release(TPlmDicomConnectionThread* thread) {
    for (auto it = Threads.begin(); it != Threads.end(); ++it) {
        if (it->get() != thread) continue;
        // The entry leaves the list before the thread is destroyed, so the list never holds a
        // half-destroyed thread.
        std::unique_ptr<TPlmDicomConnectionThread> gone = std::move(*it);
        Threads.erase(it);
        return; // `gone` joins and frees it here
    }
}

void TConnectionThreads::Shutdown() {
    std::vector<std::unique_ptr<TPlmDicomConnectionThread>> threads;
    // With the list emptied first, a Release arriving during the joins finds nothing to free
    // twice.
    threads.swap(Threads);
    for (auto& thread : threads) thread->Cancel();
    threads.clear();
}

} // namespace vistrel
