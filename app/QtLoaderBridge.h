#pragma once
// TQtLoaderBridge: the loaders' main-thread runner over the Qt event loop. A worker's
// call is posted as an event to an object of the main thread; a worker that waits for
// it (RunAndWait) waits on a condition that a stop also wakes, so closing a window or
// the program never deadlocks on a worker in a hand-over. Calls still queued when the
// bridge goes are destroyed without running.
#include <QObject>
#include <atomic>
#include <functional>

#include "dicom/client/MainThreadRunner.h"

namespace vistrel {

class TQtLoaderBridge : public QObject, public TMainThreadRunner {
public:
    // The event type of a posted call.
    static const int CallEventType;

    // Made on the main thread (the thread its calls run in).
    explicit TQtLoaderBridge(QObject* parent = nullptr);
    ~TQtLoaderBridge() override;

    // Any thread.
    void Post(std::function<void()> call) override;
    // Calls posted and not yet run.
    int PendingCount() const;

    // An exception a posted call raised; the call is then over (nothing escapes into
    // the event loop). Not set: it is dropped.
    std::function<void(std::exception_ptr)> OnCallError;

protected:
    bool event(QEvent* event) override;

private:
    std::atomic<int> pending_{0};
};

} // namespace vistrel
