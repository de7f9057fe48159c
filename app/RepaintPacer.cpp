/*
 * Limits how often registered windows repaint by filtering the application's UpdateRequest events.
 * Pace() enters a window in windows_, and eventFilter() hands that window's requests to Defer().
 * Defer() either lets the request through and restarts the window's clock, or swallows it and sets
 * a timer that posts a new one, which comes back through the same filter.
 */
#include "app/RepaintPacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

namespace vistrel {

TRepaintPacer::TRepaintPacer(std::function<bool()> active, QObject* parent)
    : QObject(parent), active_(std::move(active)) {
    QCoreApplication::instance()->installEventFilter(this);
}

TRepaintPacer::~TRepaintPacer() {
    QCoreApplication::instance()->removeEventFilter(this);
    // a request still waiting goes out now, so that no window stays unpainted
    for (auto& [key, pace] : windows_)
        if (pace.Waiting && pace.Window)
            QCoreApplication::postEvent(pace.Window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

bool TRepaintPacer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::UpdateRequest || !watched->isWidgetType()) return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow()) return false;
    try {
        return Defer(*window);
    } catch (...) {
        return false; // painted now
    }
}

void TRepaintPacer::Pace(QWidget& window) {
    if (windows_.count(&window)) return;
    TWindowPace& pace = windows_[&window];
    pace.Window = &window;
    // The map is keyed by address, so the entry must go with its window, or a later object at the
    // same address would inherit its pace.
    connect(&window, &QObject::destroyed, this, [this](QObject* gone) { windows_.erase(gone); });
}

bool TRepaintPacer::Defer(QWidget& window) {
    auto found = windows_.find(&window);
    if (found == windows_.end()) return false;
    TWindowPace& pace = found->second;
    // A window with no paint on record counts as a full frame old, so its first request passes.
    const qint64 since = pace.LastPaint.isValid() ? pace.LastPaint.elapsed() : FrameMs;
    if (since < FrameMs && active_ && active_()) {
        // Qt posts no other request for the window until this one is handled
        if (pace.Waiting) return true;
        pace.Waiting = true;
        ++deferred_;
        // With the last paint 5 ms ago the timer runs for 16 - 5 = 11 ms. It captures the key and
        // looks it up again, because the window may be gone by then.
        QTimer::singleShot(int(FrameMs - since), this, [this, key = static_cast<const QObject*>(&window)] {
            auto it = windows_.find(key);
            if (it == windows_.end() || !it->second.Waiting) return;
            it->second.Waiting = false;
            if (it->second.Window)
                QCoreApplication::postEvent(it->second.Window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
        });
        return true;
    }
    // painted now; a request still waiting is answered by this paint
    pace.Waiting = false;
    pace.LastPaint.start();
    return false;
}

} // namespace vistrel
