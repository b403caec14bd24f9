#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace muhe {

// Where the dispatch service takes its time from: a tick counter in milliseconds and pauses.
// Production uses the steady clock; tests use ManualClock, whose pauses move its time on
// instead of sleeping, so minute marks and pacing run without waiting.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t tickMs() const = 0;
    virtual void pause(std::chrono::milliseconds duration) = 0;

    // Whole seconds of the tick counter, truncated to 32 bits as the worker keeps them.
    std::int32_t wholeSecond() const { return static_cast<std::int32_t>(tickMs() / 1000); }
};

class SteadyClock final : public Clock {
public:
    std::int64_t tickMs() const override;
    void pause(std::chrono::milliseconds duration) override;
};

// Its time moves only by pause() and advance(). With a speed-up, a pause also waits that
// fraction of its length in real time, so that real work of other threads (a database call
// during a stop handshake, say) still fits into what the clock counts as seconds.
class ManualClock final : public Clock {
public:
    explicit ManualClock(int speedUp = 0, std::int64_t startMs = 1'000'000)
        : m_speedUp(speedUp)
        , m_nowMs(startMs)
    {}
    std::int64_t tickMs() const override;
    void pause(std::chrono::milliseconds duration) override;
    void advance(std::chrono::milliseconds duration);

private:
    const int m_speedUp;
    mutable std::mutex m_mutex;
    std::int64_t m_nowMs;
};

// The clock for code that is not handed one.
Clock& steadyClock();

} // namespace muhe
