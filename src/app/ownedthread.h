#pragma once

#include "app/wakesignal.h"

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace muhe {

// A thread whose owner waits for its end with a time limit. One that has ended is joined; one
// that is still running when its owner gives up is abandoned (detached), never joined without
// bound. The body must not let an exception escape.
class OwnedThread {
public:
    explicit OwnedThread(std::function<void()> body);
    OwnedThread(OwnedThread&&) noexcept = default;
    OwnedThread& operator=(OwnedThread&& other) noexcept;
    OwnedThread(const OwnedThread&) = delete;
    OwnedThread& operator=(const OwnedThread&) = delete;
    // Joins a thread that has ended, abandons one that has not.
    ~OwnedThread();

    bool finished() const;
    // Waits until the thread has ended or `deadline` has passed; true (and joined) when it ended.
    bool joinUntil(std::chrono::steady_clock::time_point deadline);
    // Joins the thread, however long it takes; for threads known to be about to end.
    void join();

private:
    void release();

    // Notified once, when the body has returned; shared with the thread, which may outlive this.
    std::shared_ptr<WakeSignal> m_ended;
    std::thread m_thread;
};

} // namespace muhe
