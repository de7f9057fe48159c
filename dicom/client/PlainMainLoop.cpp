/*
 * Runs posted calls on the thread that pumps the queue, while other threads add to it under one
 * mutex. RunOne is entered and left with that mutex held but releases it around the call, so a
 * running call can post more.
 */
#include "dicom/client/PlainMainLoop.h"

#include <utility>

namespace vistrel {

TPlainMainLoop::~TPlainMainLoop() {
    std::deque<std::function<void()>> left;
    {
        std::lock_guard lock(Mutex);
        // Swapped out so that the calls are destroyed after the mutex is released.
        left.swap(Queue);
    }
}

void TPlainMainLoop::Post(std::function<void()> call) {
    {
        std::lock_guard lock(Mutex);
        Queue.push_back(std::move(call));
    }
    Arrived.notify_all();
}

bool TPlainMainLoop::RunOne(std::unique_lock<std::mutex>& lock) {
    if (Queue.empty()) return false;
    std::function<void()> call = std::move(Queue.front());
    Queue.pop_front();
    lock.unlock();
    try {
        call();
    } catch (...) {
        // Destroyed before relocking, so that what the call held goes without the mutex.
        call = nullptr;
        lock.lock();
        throw;
    }
    call = nullptr;
    lock.lock();
    return true;
}

int TPlainMainLoop::ProcessMessages() {
    std::unique_lock lock(Mutex);
    int n = 0;
    while (RunOne(lock)) ++n;
    return n;
}

bool TPlainMainLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(Mutex);
    for (;;) {
        while (RunOne(lock)) {
            lock.unlock();
            const bool finished = done();
            lock.lock();
            if (finished) return true;
        }
        lock.unlock();
        if (done()) return true;
        lock.lock();
        // A call may have arrived while done() ran unlocked; its notification is already past, so
        // waiting would miss it.
        if (!Queue.empty()) continue;
        if (Arrived.wait_until(lock, deadline) == std::cv_status::timeout && Queue.empty()) {
            lock.unlock();
            return done();
        }
    }
}

int TPlainMainLoop::PendingCount() const {
    std::lock_guard lock(Mutex);
    return static_cast<int>(Queue.size());
}

} // namespace vistrel
