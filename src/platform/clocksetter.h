#pragma once

#include <QString>

#include <chrono>

namespace muhe {

// Sets the computer's clock. Tests give a recording one: no test changes the machine's clock.
class ClockSetter {
public:
    virtual ~ClockSetter() = default;
    // Moves the clock by `offset` from the moment of the call. False, with the reason, when the
    // clock could not be set.
    virtual bool adjustBy(std::chrono::nanoseconds offset, QString* problem) = 0;
};

} // namespace muhe
