#pragma once
// TPlainMainLoop: a main-thread runner without a window system. The thread
// that owns it runs the queued calls when it calls ProcessMessages or RunUntil
// (command-line programs, tests, benchmarks).
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "dicom/client/MainThreadRunner.h"

namespace vistrel {

class TPlainMainLoop : public TMainThreadRunner {
public:
    TPlainMainLoop() = default;
    // Calls still queued are destroyed without running.
    ~TPlainMainLoop() override;
    TPlainMainLoop(const TPlainMainLoop&) = delete;
    TPlainMainLoop& operator=(const TPlainMainLoop&) = delete;

    void Post(std::function<void()> call) override;

    // Runs the calls queued so far (and those they queue); returns how many ran.
    int ProcessMessages();
    // Runs calls as they arrive until done() holds or the time is up; returns
    // done(). done() is asked after each call and on every wake-up.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    int PendingCount() const;

private:
    bool RunOne(std::unique_lock<std::mutex>& lock);

    mutable std::mutex Mutex;
    std::condition_variable Arrived;
    std::deque<std::function<void()>> Queue;
};

} // namespace vistrel
