// The repaint pacer: while active, a window flooded with updates paints about once a
// frame and its last state is painted; inactive, every update paints as before.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <memory>

#include "app/RepaintPacer.h"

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
    EXPECT_EQ(Change(*window, 50).Paints, 50);
    EXPECT_EQ(pacer.DeferredCount(), 0);
}

TEST(RepaintPacer, AWaitingRequestOutlivesNeitherItsWindowNorThePacer) {
    {
        // the window goes while its request waits
        auto window = ShownWindow();
        TRepaintPacer pacer([] { return true; });
        Change(*window, 30);
        ASSERT_GT(pacer.DeferredCount(), 0);
        window.reset();
        QTest::qWait(3 * TRepaintPacer::FrameMs);
    }
    {
        // the pacer goes while a request waits: the window is still painted
        auto window = ShownWindow();
        auto pacer = std::make_unique<TRepaintPacer>([] { return true; });
        Change(*window, 30);
        ASSERT_GT(pacer->DeferredCount(), 0);
        pacer.reset();
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->Shown == window->Value; }, 2000));
    }
}

} // namespace
} // namespace vistrel
