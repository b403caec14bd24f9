#pragma once

#include "platform/clocksetter.h"

#include <QList>

#include <mutex>

namespace muhe::test {

// Records how the clock would have been moved instead of moving it; can play a process without
// the right to set the clock.
class RecordingClockSetter final : public ClockSetter {
public:
    explicit RecordingClockSetter(bool allowed = true)
        : m_allowed(allowed)
    {}

    bool adjustBy(std::chrono::nanoseconds offset, QString* problem) override;
    QList<std::chrono::nanoseconds> adjustments() const;

private:
    const bool m_allowed;
    mutable std::mutex m_mutex;
    QList<std::chrono::nanoseconds> m_adjustments;
};

} // namespace muhe::test
