#pragma once
// While a load hands data sets over, each window repaints at most once a frame.
#include <QObject>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

namespace vistrel {

// An application event filter over the windows a load floods (Pace): such a window's
// update request that comes sooner than one frame after its last repaint, while Active()
// holds, waits for the end of that frame (one request per window); the paint then covers
// everything made dirty meanwhile. Without it each hand-over of a load paints and flushes
// the screen once. Other windows (busy boxes, progress) paint as ever, and a request past
// the frame's end paints even while one waits, so a synchronous repaint() in work that
// runs no events still reaches the screen once a frame.
class TRepaintPacer : public QObject {
public:
    static constexpr int FrameMs = 16;

    explicit TRepaintPacer(std::function<bool()> active, QObject* parent = nullptr);
    ~TRepaintPacer() override;

    // The window is paced from now on, until it goes.
    void Pace(QWidget& window);

    int DeferredCount() const { return deferred_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TWindowPace {
        QPointer<QWidget> Window;
        QElapsedTimer LastPaint;
        bool Waiting = false;
    };

    bool Defer(QWidget& window);

    std::function<bool()> active_;
    std::map<const QObject*, TWindowPace> windows_;
    int deferred_ = 0;
};

} // namespace vistrel
