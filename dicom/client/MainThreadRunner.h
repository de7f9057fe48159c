#pragma once
// TMainThreadRunner: the hand-over between a worker thread and the main thread.
// A worker asks for a call to run on the main thread and waits until it has
// returned; the wait can be aborted (the target of the call is going away, the
// program is shutting down), and the worker then goes on without it.
//
// The viewer implements Post with its event loop; TPlainMainLoop implements it
// with a plain queue.
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace vistrel {

struct TSyncCall;

// Releases a worker waiting in RunAndWait; stays set until Reset.
class TAbortSignal {
public:
    // Any thread.
    void Abort();
    bool Aborted() const;
    void Reset();

private:
    friend class TMainThreadRunner;
    // False when the signal is already set.
    bool Attach(const std::shared_ptr<TSyncCall>& call);
    void Detach();

    mutable std::mutex Mutex;
    bool Set = false;
    std::shared_ptr<TSyncCall> Waiting;
};

class TMainThreadRunner {
public:
    virtual ~TMainThreadRunner() = default;

    // Queues the call to run later on the main thread; never waits. Any thread.
    // A call that never runs is destroyed with the queue.
    virtual void Post(std::function<void()> call) = 0;

    // From a worker thread: runs the call on the main thread and returns true
    // once it has returned, raising here what it raised. Returns false as soon
    // as abort is set: the call then does not run, or, when it is running
    // already, finishes without this worker waiting for it. Whatever the call
    // holds is destroyed with it, in either thread.
    virtual bool RunAndWait(std::function<void()> call, TAbortSignal& abort);
};

} // namespace vistrel
