#pragma once
// The timer of a control: interval, enabled flag and tick. The control's widget binds a
// QTimer to it (dicom/view/qt/QtTimer.h); tests call Tick by hand.
#include <functional>

#include "platform/runtime/Events.h"

namespace vistrel {

class TViewTimer : public TObject {
public:
    int Interval() const { return interval_; }
    // Milliseconds; values below 1 count as 1.
    void SetInterval(int ms);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);

    // One period elapsed: OnTimer (sender: the timer) when enabled.
    void Tick();

    TNotifyEvent OnTimer;
    // For the binding: the interval or the enabled flag changed.
    std::function<void()> OnStateChange;

private:
    int interval_ = 1000;
    bool enabled_ = false;
};

// Binds the timers that the library makes for itself (no control owns them) to an event
// loop: told of each new timer and of each one before it is freed.
class TViewTimerHook {
public:
    virtual ~TViewTimerHook() = default;
    virtual void TimerMade(TViewTimer& timer) = 0;
    virtual void TimerFreed(TViewTimer& timer) = 0;
};

// The process-wide hook (not owned); nullptr: none, and such timers never tick.
void SetViewTimerHook(TViewTimerHook* hook);
TViewTimerHook* ViewTimerHook();

} // namespace vistrel
