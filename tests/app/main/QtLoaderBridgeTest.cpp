// The loaders' main-thread runner over the Qt event loop: calls posted from workers run
// on the main thread in order, a waiting worker is released by a stop, and calls that
// never ran go with the bridge. The same cases also run under ThreadSanitizer (label
// tsan): what a worker hands over is made in the worker and used and freed on the main
// thread, while stops race with the hand-overs.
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

// What a worker hands over: made in the worker, read and freed on the main thread.
struct TParcel {
    int Worker = 0;
    std::vector<int> Values;
};

TEST(QtLoaderBridge, WorkersHandOverWhatTheyMadeToTheMainThread) {
    // oracle: the sum of 0 .. n-1 for each parcel, by formula
    constexpr int workers = 4, parcels = 150, values = 64;
    TQtLoaderBridge bridge;
    TAbortSignal aborts[workers];
    long long sum = 0;
    int received = 0;
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            for (int p = 0; p < parcels; ++p) {
                auto parcel = std::make_shared<std::unique_ptr<TParcel>>(std::make_unique<TParcel>());
                (*parcel)->Worker = w;
                for (int v = 0; v < values; ++v) (*parcel)->Values.push_back(v);
                bridge.RunAndWait(
                    [&, parcel] {
                        std::unique_ptr<TParcel> mine = std::move(*parcel);
                        for (int v : mine->Values) sum += v;
                        ++received;
                    },
                    aborts[w]);
            }
            ++done;
        });
    const bool finished = ProcessUntil([&] { return done.load() == workers; }, 30000);
    for (auto& t : threads) t.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(received, workers * parcels);
    EXPECT_EQ(sum, (long long)workers * parcels * (values * (values - 1) / 2));
    EXPECT_EQ(bridge.PendingCount(), 0);
}

TEST(QtLoaderBridge, AStopRacingTheHandOversReleasesEveryWorker) {
    // each worker hands over until its stop; the main thread stops them while some wait
    // and some are being served, then serves nothing more
    constexpr int workers = 6;
    auto bridge = std::make_unique<TQtLoaderBridge>();
    TAbortSignal aborts[workers];
    std::atomic<int> served{0}, ended{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            for (;;) {
                auto parcel = std::make_shared<std::vector<int>>(32, w);
                if (!bridge->RunAndWait([&, parcel] { served += (*parcel)[0] >= 0; }, aborts[w])) break;
            }
            ++ended;
        });
    ASSERT_TRUE(ProcessUntil([&] { return served.load() >= 200; }));
    for (int w = 0; w < workers; w += 2) aborts[w].Abort();
    ASSERT_TRUE(ProcessUntil([&] { return ended.load() == workers / 2; }));
    // the rest are stopped from inside a hand-over, as a window closed during one
    std::atomic<bool> stopped{false};
    bridge->Post([&] {
        for (int w = 1; w < workers; w += 2) aborts[w].Abort();
        stopped = true;
    });
    ASSERT_TRUE(ProcessUntil([&] { return stopped.load(); }));
    for (auto& t : threads) t.join();
    EXPECT_EQ(ended.load(), workers);
    // what is still queued goes with the bridge, unrun, on the main thread
    const int before = served.load();
    bridge.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(served.load(), before);
}

TEST(QtLoaderBridge, AWorkerReleasedDuringItsCallDoesNotWaitForIt) {
    // the call stops its own worker and goes on running (a hand-over that lets pending
    // events run while its window closes); the worker leaves at once
    TQtLoaderBridge bridge;
    TAbortSignal abort;
    std::atomic<bool> left{false};
    bool finishedCall = false;
    auto parcel = std::make_shared<std::vector<int>>(100, 1);
    std::thread worker([&, parcel] {
        const bool ran = bridge.RunAndWait(
            [&, parcel] {
                abort.Abort();
                // the worker is gone before this call ends
                EXPECT_TRUE(ProcessUntil([&] { return left.load(); }));
                finishedCall = (*parcel)[99] == 1;
            },
            abort);
        EXPECT_FALSE(ran);
        left = true;
    });
    parcel.reset();
    ASSERT_TRUE(ProcessUntil([&] { return finishedCall; }));
    worker.join();
    EXPECT_EQ(bridge.PendingCount(), 0);
}

} // namespace
} // namespace vistrel
