#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace muhe {

class WakeSignal;

// Where the dispatch service takes its time from: a tick counter in milliseconds, pauses, and
// waits for a deadline that a signal may cut short. Production uses the steady clock; tests use
// ManualClock, whose pauses and waits move its time on instead of sleeping, so minute marks and
// pacing run without waiting.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t tickMs() const = 0;
    virtual void pause(std::chrono::milliseconds duration) = 0;
    // Waits until the tick counter reaches `deadlineMs` or `signal` moves on from `seen` (its
    // count taken before the caller looked at what it waits for). True when the signal woke it.
    virtual bool waitUntil(std::int64_t deadlineMs, const WakeSignal& signal, std::uint64_t seen) = 0;

    // Whole seconds of the tick counter, truncated to 32 bits as the worker keeps them.
    std::int32_t wholeSecond() const { return static_cast<std::int32_t>(tickMs() / 1000); }
};

class SteadyClock final : public Clock {
public:
    std::int64_t tickMs() const override;
    void pause(std::chrono::milliseconds duration) override;
    bool waitUntil(std::int64_t deadlineMs, const WakeSignal& signal, std::uint64_t seen) override;
};

// Its time moves only by pause(), waitUntil() and advance(). With a speed-up, a pause or wait
// also takes that fraction of its length in real time, so that real work of other threads (a
// database call during a stop handshake, say) still fits into what the clock counts as seconds;
// a wait cut short by its signal moves the time on by as much as passed. Without one, a wait
// that its signal does not end at once moves the time straight to its deadline.
class ManualClock final : public Clock {
public:
    explicit ManualClock(int speedUp = 0, std::int64_t startMs = 1'000'000)
        : m_speedUp(speedUp)
        , m_nowMs(startMs)
    {}
    std::int64_t tickMs() const override;
    void pause(std::chrono::milliseconds duration) override;
    bool waitUntil(std::int64_t deadlineMs, const WakeSignal& signal, std::uint64_t seen) override;
    void advance(std::chrono::milliseconds duration);

private:
    // Moves the time on to `ms` unless another thread has moved it further already.
    void moveTo(std::int64_t ms);

    const int m_speedUp;
    mutable std::mutex m_mutex;
    std::int64_t m_nowMs;
};

// The clock for code that is not handed one.
Clock& steadyClock();

} // namespace muhe
