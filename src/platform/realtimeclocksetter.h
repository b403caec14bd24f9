#pragma once

#include "platform/clocksetter.h"

namespace muhe {

// The system clock (CLOCK_REALTIME); changing it needs the capability CAP_SYS_TIME.
class RealtimeClockSetter final : public ClockSetter {
public:
    bool adjustBy(std::chrono::nanoseconds offset, QString* problem) override;
};

} // namespace muhe
