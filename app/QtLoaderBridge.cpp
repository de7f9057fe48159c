#include "app/QtLoaderBridge.h"

#include <QCoreApplication>
#include <QEvent>
#include <memory>
#include <utility>

namespace vistrel {

const int TQtLoaderBridge::CallEventType = QEvent::registerEventType();

TQtLoaderBridge::TQtLoaderBridge(QObject* parent) : QObject(parent) {}

TQtLoaderBridge::~TQtLoaderBridge() {
    QCoreApplication::removePostedEvents(this, CallEventType);
    std::deque<std::function<void()>> left;
    {
        std::lock_guard lock(mutex_);
        left.swap(calls_);
    }
    // `left` goes here, on the main thread, unrun
}

void TQtLoaderBridge::Post(std::function<void()> call) {
    // the wake-up is made before the call is queued, so the queue's lock also orders
    // the event's bytes for the main thread
    auto wake = std::make_unique<QEvent>(QEvent::Type(CallEventType));
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    QCoreApplication::postEvent(this, wake.release()); // Qt owns it from here
}

int TQtLoaderBridge::PendingCount() const {
    std::lock_guard lock(mutex_);
    return int(calls_.size());
}

void TQtLoaderBridge::customEvent(QEvent* event) {
    std::function<void()> call;
    {
        std::lock_guard lock(mutex_);
        if (event->type() != CallEventType || calls_.empty()) return;
        // one wake-up per call: the oldest one runs, whichever wake-up came first
        call = std::move(calls_.front());
        calls_.pop_front();
    }
    try {
        if (call) call();
    } catch (...) {
        if (OnCallError) {
            try {
                OnCallError(std::current_exception());
            } catch (...) {
                // the event loop sees no exception
            }
        }
    }
}

} // namespace vistrel
