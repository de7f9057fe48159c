/*
 * Keeps a timer's interval and enabled flag and announces each real change through OnStateChange,
 * so that whatever drives Tick can follow them.
 */
#include "platform/runtime/ViewTimer.h"

#include <algorithm>

namespace vistrel {
namespace {
TViewTimerHook* timerHook = nullptr;
} // namespace

void SetViewTimerHook(TViewTimerHook* hook) { timerHook = hook; }

TViewTimerHook* ViewTimerHook() { return timerHook; }

void TViewTimer::SetInterval(int ms) {
    // Clamped before the comparison, so 0 on a 1 ms timer counts as no change.
    ms = std::max(ms, 1);
    if (ms == interval_) return;
    interval_ = ms;
    if (OnStateChange) OnStateChange();
}

void TViewTimer::SetEnabled(bool value) {
    if (value == enabled_) return;
    enabled_ = value;
    if (OnStateChange) OnStateChange();
}

void TViewTimer::Tick() {
    if (enabled_) Fire(OnTimer, this);
}

} // namespace vistrel
