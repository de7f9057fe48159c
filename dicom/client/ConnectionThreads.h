#pragma once
// TConnectionThreads: owns the loader threads that end after one job
// (FreeOnTerminate): each is freed on the main thread right after its
// OnTerminate. Shutdown stops and joins every thread still there, also one
// that waits in a hand-over.
#include <memory>
#include <vector>

#include "dicom/client/PlmDicomConnectionThread.h"

namespace vistrel {

class TConnectionThreads : private TLoaderOwner {
public:
    TConnectionThreads() = default;
    ~TConnectionThreads() { Shutdown(); }
    TConnectionThreads(const TConnectionThreads&) = delete;
    TConnectionThreads& operator=(const TConnectionThreads&) = delete;

    // Main thread. Sets FreeOnTerminate; returns the thread to start.
    TPlmDicomConnectionThread* Adopt(std::unique_ptr<TPlmDicomConnectionThread> thread);
    // Main thread. Cancels every thread first, then joins and frees them.
    void Shutdown();
    int Count() const { return static_cast<int>(Threads.size()); }

private:
    void Release(TPlmDicomConnectionThread* thread) override;

    std::vector<std::unique_ptr<TPlmDicomConnectionThread>> Threads;
};

} // namespace vistrel
