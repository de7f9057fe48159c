// The repaint pacer: while active, a paced window flooded with updates paints about once
// a frame and its last state is painted; inactive, or for a window it does not pace, every
// update paints as before; repaint() in work that runs no events still paints once a frame.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPaintEvent>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <memory>

#include "app/RepaintPacer.h"
#include "app/WorkingDialog.h"

namespace vistrel {
namespace {

class TCountingWindow : public QWidget {
public:
    int Paints = 0;
    int Shown = -1;  // the Value of the last paint
    int Value = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++Paints;
        Shown = Value;
    }
};

struct Flood {
    int Paints = 0;
    qint64 Ms = 0;
};

// n changes, each followed by the events running (as a hand-over does)
Flood Change(TCountingWindow& window, int n) {
    const int before = window.Paints;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < n; ++i) {
        ++window.Value;
        window.update();
        QCoreApplication::processEvents();
    }
    return {window.Paints - before, timer.elapsed()};
}

// ms of work that runs no events
void Work(int ms) {
    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < ms) {
    }
}

std::unique_ptr<TCountingWindow> ShownWindow() {
    auto window = std::make_unique<TCountingWindow>();
    window->resize(120, 80);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::qWait(30);
    return window;
}

TEST(RepaintPacer, WhileActiveAWindowPaintsOnceAFrameAndItsLastStateLast) {
    auto window = ShownWindow();
    bool active = true;
    TRepaintPacer pacer([&] { return active; });
    pacer.Pace(*window);
    const Flood flood = Change(*window, 400);
    EXPECT_GE(flood.Paints, 1);
    EXPECT_LE(flood.Paints, flood.Ms / TRepaintPacer::FrameMs + 2) << "over " << flood.Ms << " ms";
    EXPECT_GT(pacer.DeferredCount(), 0);
    // the request that waited comes at the frame's end: the last value is painted
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->Shown == window->Value; }, 2000));
    active = false;
    const Flood after = Change(*window, 20);
    EXPECT_EQ(after.Paints, 20);
}

TEST(RepaintPacer, InactiveEveryUpdatePaints) {
    auto window = ShownWindow();
    TRepaintPacer pacer([] { return false; });
    pacer.Pace(*window);
    EXPECT_EQ(Change(*window, 50).Paints, 50);
    EXPECT_EQ(pacer.DeferredCount(), 0);
}

TEST(RepaintPacer, AWaitingRequestOutlivesNeitherItsWindowNorThePacer) {
    {
        // the window goes while its request waits
        auto window = ShownWindow();
        TRepaintPacer pacer([] { return true; });
        pacer.Pace(*window);
        Change(*window, 30);
        ASSERT_GT(pacer.DeferredCount(), 0);
        window.reset();
        QTest::qWait(3 * TRepaintPacer::FrameMs);
    }
    {
        // the pacer goes while a request waits: the window is still painted
        auto window = ShownWindow();
        auto pacer = std::make_unique<TRepaintPacer>([] { return true; });
        pacer->Pace(*window);
        Change(*window, 30);
        ASSERT_GT(pacer->DeferredCount(), 0);
        pacer.reset();
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->Shown == window->Value; }, 2000));
    }
}


// Work that runs no events (an export started inside a hand-over): a paced window's
// repaint() reaches the screen once a frame, and a busy box, not paced, shows every text.
TEST(RepaintPacer, RepaintInWorkWithoutEventsStillPaints) {
    auto window = ShownWindow();
    TRepaintPacer pacer([] { return true; });
    pacer.Pace(*window);
    const int before = window->Paints;
    QElapsedTimer work;
    work.start();
    for (int i = 0; i < 40; ++i) {
        ++window->Value;
        window->repaint();
        Work(5);
    }
    EXPECT_GE(window->Paints - before, work.elapsed() / (2 * TRepaintPacer::FrameMs));
    EXPECT_GE(window->Shown, window->Value - 4);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->Shown == window->Value; }, 2000));

    class TPaintCounter : public QObject {
    public:
        int Paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++Paints;
            return false;
        }
    } counter;
    TWorkingDialog box("Exportando 0");
    box.Label->installEventFilter(&counter);
    for (int i = 1; i <= 20; ++i) {
        box.SetText("Exportando " + std::to_string(i));
        Work(5);
    }
    box.Label->removeEventFilter(&counter);
    EXPECT_EQ(counter.Paints, 20);
}

} // namespace
} // namespace vistrel
