#include "app/QtLoaderBridge.h"

#include <QCoreApplication>
#include <QEvent>
#include <atomic>
#include <memory>
#include <utility>

namespace vistrel {

const int TQtLoaderBridge::CallEventType = QEvent::registerEventType();

namespace {

class TCallEvent : public QEvent {
public:
    TCallEvent(std::function<void()> call, std::atomic<int>& pending)
        : QEvent(QEvent::Type(TQtLoaderBridge::CallEventType)), Call(std::move(call)), Pending(pending) {
        ++Pending;
    }
    // A call that never ran goes with its event (Qt frees the events of a receiver
    // that is destroyed).
    ~TCallEvent() override { --Pending; }

    std::function<void()> Call;
    std::atomic<int>& Pending;
};

} // namespace

TQtLoaderBridge::TQtLoaderBridge(QObject* parent) : QObject(parent) {}

TQtLoaderBridge::~TQtLoaderBridge() { QCoreApplication::removePostedEvents(this, CallEventType); }

void TQtLoaderBridge::Post(std::function<void()> call) {
    auto event = std::make_unique<TCallEvent>(std::move(call), pending_);
    QCoreApplication::postEvent(this, event.release()); // Qt owns it from here
}

int TQtLoaderBridge::PendingCount() const { return pending_.load(); }

bool TQtLoaderBridge::event(QEvent* event) {
    if (event->type() != CallEventType) return QObject::event(event);
    auto* call = static_cast<TCallEvent*>(event);
    std::function<void()> body = std::move(call->Call);
    try {
        if (body) body();
    } catch (...) {
        if (OnCallError) {
            try {
                OnCallError(std::current_exception());
            } catch (...) {
                // the event loop sees no exception
            }
        }
    }
    return true;
}

} // namespace vistrel
