/*
 * Supplies the tick counter and the waits, once over the real steady clock and once over a counter
 * that is moved by hand. In ManualClock, pause() and waitUntil() push the counter forward through
 * advance() and moveTo(), which lock the same mutex as tickMs(), so none of them may be called
 * with it held.
 */
#include "app/clock.h"

#include "app/wakesignal.h"

#include <algorithm>
#include <thread>

namespace muhe {

std::int64_t SteadyClock::tickMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SteadyClock::pause(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

bool SteadyClock::waitUntil(std::int64_t deadlineMs, const WakeSignal& signal, std::uint64_t seen)
{
    // tickMs() counts from the steady clock's own epoch, so the deadline turns back into a time
    // point without an offset.
    return signal.waitUntil(seen, std::chrono::steady_clock::time_point(std::chrono::milliseconds(deadlineMs)));
}

std::int64_t ManualClock::tickMs() const
{
    std::lock_guard lock(m_mutex);
    return m_nowMs;
}

void ManualClock::pause(std::chrono::milliseconds duration)
{
    advance(duration);
    if (m_speedUp > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(duration) / m_speedUp);
    else
        std::this_thread::yield(); // let the other threads of a test run between passes
}

bool ManualClock::waitUntil(std::int64_t deadlineMs, const WakeSignal& signal, std::uint64_t seen)
{
    const std::int64_t start = tickMs();
    // A deadline already reached or a signal already given ends the wait before the time moves.
    if (deadlineMs <= start || signal.count() != seen)
        return signal.count() != seen;
    if (m_speedUp <= 0) {
        std::this_thread::yield();
        moveTo(deadlineMs);
        return false;
    }
    const auto realStart = std::chrono::steady_clock::now();
    // At speed-up 10, a wait of 1000 ms takes at most about 100 ms of real time.
    const bool woken = signal.waitUntil(
        seen, realStart + std::chrono::microseconds(std::chrono::milliseconds(deadlineMs - start)) / m_speedUp);
    if (!woken) {
        moveTo(deadlineMs);
        return false;
    }
    const auto passed =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - realStart);
    // 50 ms of real time at speed-up 10 count as 50000 * 10 / 1000 = 500 ms; the minimum keeps a
    // late wake-up from passing the deadline.
    moveTo(std::min(deadlineMs, start + passed.count() * m_speedUp / 1000));
    return true;
}

void ManualClock::advance(std::chrono::milliseconds duration)
{
    std::lock_guard lock(m_mutex);
    m_nowMs += duration.count();
}

void ManualClock::moveTo(std::int64_t ms)
{
    std::lock_guard lock(m_mutex);
    m_nowMs = std::max(m_nowMs, ms);
}

Clock& steadyClock()
{
    static SteadyClock clock;
    return clock;
}

} // namespace muhe
