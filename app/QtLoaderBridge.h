#pragma once
// TQtLoaderBridge: the loaders' main-thread runner over the Qt event loop. A worker's
// call is queued here under our own lock and a bare event wakes the main thread for it;
// a worker that waits for it (RunAndWait) waits on a condition that a stop also wakes,
// so closing a window or the program never deadlocks on a worker in a hand-over. Calls
// still queued when the bridge goes are destroyed without running.
#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

#include "dicom/client/MainThreadRunner.h"

namespace vistrel {

class TQtLoaderBridge : public QObject, public TMainThreadRunner {
public:
    // The event type of the wake-up for one queued call.
    static const int CallEventType;

    // Made on the main thread (the thread its calls run in).
    explicit TQtLoaderBridge(QObject* parent = nullptr);
    ~TQtLoaderBridge() override;

    // Any thread.
    void Post(std::function<void()> call) override;
    // Calls posted and not yet started.
    int PendingCount() const;

    // An exception a posted call raised; the call is then over (nothing escapes into
    // the event loop). Not set: it is dropped.
    std::function<void(std::exception_ptr)> OnCallError;

protected:
    // Runs the oldest queued call.
    void customEvent(QEvent* event) override;

private:
    // The calls travel through this queue, not inside Qt's events, so that what a
    // worker hands over is ordered for the main thread by a lock of ours.
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> calls_;
};

} // namespace vistrel
