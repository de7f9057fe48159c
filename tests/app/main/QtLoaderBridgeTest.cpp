// The loaders' main-thread runner over the Qt event loop: calls posted from workers run
// on the main thread in order, a waiting worker is released by a stop, and calls that
// never ran go with the bridge.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/QtLoaderBridge.h"

namespace vistrel {
namespace {

// Runs the event loop until done() holds; false after the watchdog's time.
template <typename F>
bool ProcessUntil(F done, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(QtLoaderBridge, PostedCallsRunOnTheMainThreadInOrder) {
    TQtLoaderBridge bridge;
    const auto main = std::this_thread::get_id();
    std::vector<int> order;
    bool allOnMain = true;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            bridge.Post([&, i] {
                order.push_back(i);
                allOnMain = allOnMain && std::this_thread::get_id() == main;
            });
    });
    worker.join();
    EXPECT_EQ(bridge.PendingCount(), 100);
    ASSERT_TRUE(ProcessUntil([&] { return order.size() == 100; }));
    EXPECT_TRUE(allOnMain);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[size_t(i)], i);
    EXPECT_EQ(bridge.PendingCount(), 0);
}

TEST(QtLoaderBridge, RunAndWaitReturnsWhatTheCallRaised) {
    TQtLoaderBridge bridge;
    TAbortSignal abort;
    std::atomic<int> stage{0};
    bool ran = false, raised = false;
    std::thread worker([&] {
        ran = bridge.RunAndWait([] {}, abort);
        try {
            bridge.RunAndWait([] { throw std::runtime_error("boom"); }, abort);
        } catch (const std::runtime_error&) {
            raised = true;
        }
        stage = 1;
    });
    ASSERT_TRUE(ProcessUntil([&] { return stage.load() == 1; }));
    worker.join();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(raised);
}

TEST(QtLoaderBridge, AStopReleasesAWorkerWaitingForTheMainThread) {
    // the main thread never runs the call: a blocking queued call would hang the join
    TQtLoaderBridge bridge;
    TAbortSignal abort;
    std::atomic<bool> called{false};
    std::atomic<int> result{-1};
    std::thread worker([&] { result = bridge.RunAndWait([&] { called = true; }, abort) ? 1 : 0; });
    while (bridge.PendingCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    abort.Abort();
    worker.join();
    EXPECT_EQ(result.load(), 0);
    // the abandoned call does not run afterwards either
    QCoreApplication::processEvents();
    EXPECT_FALSE(called.load());
    EXPECT_EQ(bridge.PendingCount(), 0);
}

TEST(QtLoaderBridge, CallsStillQueuedAreDestroyedWithTheBridge) {
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    bool ran = false;
    {
        TQtLoaderBridge bridge;
        bridge.Post([held = std::move(held), &ran] { ran = true; });
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

TEST(QtLoaderBridge, AnExceptionOfAPostedCallStaysOutOfTheEventLoop) {
    TQtLoaderBridge bridge;
    int errors = 0;
    bool after = false;
    bridge.Post([] { throw std::runtime_error("lost"); });
    bridge.Post([&] { after = true; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(after);
    bridge.OnCallError = [&](std::exception_ptr) { ++errors; };
    bridge.Post([] { throw 42; });
    QCoreApplication::processEvents();
    EXPECT_EQ(errors, 1);
}

} // namespace
} // namespace vistrel
