#pragma once
// A QTimer that follows a TViewTimer's interval and enabled flag and ticks it through
// the error boundary. The binding does not own the timer; whoever owns both deletes
// the binding first (or the timer outlives it).
#include <QObject>
#include <QTimer>

#include "platform/runtime/ViewTimer.h"

namespace vistrel {

class TQtTimerBinding : public QObject {
public:
    TQtTimerBinding(TViewTimer& timer, QObject* parent = nullptr);
    ~TQtTimerBinding() override;

    QTimer& Timer() { return qtimer_; }
    // Stops and lets go of a timer that is going away before the binding.
    void Forget();

private:
    void Follow();

    TViewTimer* timer_;
    QTimer qtimer_;
};

} // namespace vistrel
