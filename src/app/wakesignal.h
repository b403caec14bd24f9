#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace muhe {

// Wakes threads that wait for a change. A waiter takes the count first, then looks at what it
// waits for, then waits until the count moves on or its time is up; notify() moves the count on.
// A change made between the look and the wait is never missed.
class WakeSignal {
public:
    std::uint64_t count() const { return m_count.load(); }
    void notify();
    // Waits until the count differs from `seen` or until `deadline`; true when it moved on.
    bool waitUntil(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) const;

private:
    std::atomic<std::uint64_t> m_count{0};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
};

// An atomic value whose every store wakes the threads waiting on a signal: the stop request and
// the dispatch state, which the queue worker waits on between its polling steps.
template <typename T> class Signalled {
public:
    Signalled(T value, WakeSignal& changes)
        : m_value(value)
        , m_changes(changes)
    {}
    Signalled(const Signalled&) = delete;
    Signalled& operator=(const Signalled&) = delete;

    T load() const { return m_value.load(); }
    operator T() const { return load(); }
    void store(T value)
    {
        m_value.store(value);
        m_changes.notify();
    }
    Signalled& operator=(T value)
    {
        store(value);
        return *this;
    }

private:
    std::atomic<T> m_value;
    WakeSignal& m_changes;
};

} // namespace muhe
