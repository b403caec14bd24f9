#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>

namespace muhe {

// Runs `deliver` on the thread of `context` after request() was called from any thread, never
// sooner than `interval` after its previous run: requests in between are merged into one run.
// request() never waits. A request made while `deliver` runs is followed by another run, so
// whatever the requester left for `deliver` before requesting is always picked up.
// Destroy it on the context's thread once no thread requests any more.
class PacedTrigger {
public:
    PacedTrigger(QObject* context, std::chrono::milliseconds interval, std::function<void()> deliver);
    PacedTrigger(const PacedTrigger&) = delete;
    PacedTrigger& operator=(const PacedTrigger&) = delete;

    void request();
    // On the context's thread: runs `deliver` now, whatever the pace.
    void deliverNow();

private:
    void schedule();

    const std::chrono::milliseconds m_interval;
    const std::function<void()> m_deliver;
    QTimer m_timer; // lives on the context's thread; also the receiver of the posted requests
    QElapsedTimer m_sinceDelivery;
    std::atomic<bool> m_requested{false};
};

} // namespace muhe
