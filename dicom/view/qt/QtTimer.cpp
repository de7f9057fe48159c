/*
 * Drives a TViewTimer from a Qt timer: each state change calls Follow, which copies the interval
 * and the enabling, and each timeout calls Tick.
 */
#include "dicom/view/qt/QtTimer.h"

#include "dicom/view/UiGuard.h"

namespace vistrel {

TQtTimerBinding::TQtTimerBinding(TViewTimer& timer, QObject* parent) : QObject(parent), timer_(&timer) {
    connect(&qtimer_, &QTimer::timeout, this, [this] {
        Guarded([this] {
            if (timer_) timer_->Tick();
        });
    });
    // the interval is the least wait: a coarse timer may fire 5 % early
    qtimer_.setTimerType(Qt::PreciseTimer);
    timer_->OnStateChange = [this] { Follow(); };
    Follow();
}

TQtTimerBinding::~TQtTimerBinding() {
    qtimer_.stop();
    if (timer_) timer_->OnStateChange = nullptr;
}

// For a timer that goes away before this binding: with the pointer cleared, neither Follow nor the
// destructor touches it.
void TQtTimerBinding::Forget() {
    qtimer_.stop();
    timer_ = nullptr;
}

void TQtTimerBinding::Follow() {
    if (!timer_) return;
    qtimer_.setInterval(timer_->Interval());
    if (timer_->Enabled() && !qtimer_.isActive()) qtimer_.start();
    if (!timer_->Enabled()) qtimer_.stop();
}

} // namespace vistrel
