#pragma once

#include "app/clock.h"

#include <chrono>

namespace muhe::test {

// The steady clock running `scale` times faster: a service process on it paces its polling steps
// and minute marks in a fraction of the real time, while its work (database, gateway, files)
// runs at its real speed.
class ScaledClock final : public Clock {
public:
    explicit ScaledClock(int scale);
    std::int64_t tickMs() const override;
    void pause(std::chrono::milliseconds duration) override;
    bool waitUntil(std::int64_t deadlineMs, const WakeSignal& signal, std::uint64_t seen) override;

private:
    const int m_scale;
    const std::chrono::steady_clock::time_point m_start;
    const std::int64_t m_startMs;
};

} // namespace muhe::test
