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

bool TRepaintPacer::Defer(QWidget& window) {
    const bool active = active_ && active_();
    auto found = windows_.find(&window);
    if (found == windows_.end()) {
        if (!active) return false;
        found = windows_.emplace(&window, TWindowPace{}).first;
        found->second.Window = &window;
        connect(&window, &QObject::destroyed, this, [this](QObject* gone) { windows_.erase(gone); });
    }
    TWindowPace& pace = found->second;
    // Qt posts no other request for the window until this one is handled
    if (pace.Waiting) return true;
    const qint64 since = pace.LastPaint.isValid() ? pace.LastPaint.elapsed() : FrameMs;
    if (active && since < FrameMs) {
        pace.Waiting = true;
        ++deferred_;
        QTimer::singleShot(int(FrameMs - since), this, [this, key = static_cast<const QObject*>(&window)] {
            auto it = windows_.find(key);
            if (it == windows_.end()) return;
            it->second.Waiting = false;
            if (it->second.Window)
                QCoreApplication::postEvent(it->second.Window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
        });
        return true;
    }
    pace.LastPaint.start();
    return false;
}

} // namespace vistrel
