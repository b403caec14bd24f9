#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace muhe {

class Clock;
class WakeSignal;

// Keeps the sends of the whole process at or below a number per second, for gateways whose
// contract limits the rate: sends are given slots 1001/rate ms apart, so that no second (any
// window of 1000 ms, both of its ends included) holds more than `rate` of them. A send that comes later than its slot
// starts the count anew; time left unused is not saved up for a later rush.
class SendPacer {
public:
    explicit SendPacer(Clock& clock);

    // Sends per second; 0 or less: no cap.
    void setMaxRate(int perSecond);

    // Waits for the next send's slot and takes it. `giveUp` is asked before every wait and after
    // every wake-up of `wake` (a stop request): true ends the wait without a slot, and the result
    // is false.
    bool waitForSlot(const WakeSignal& wake, const std::function<bool()>& giveUp);

private:
    // The slot of send number `index` since the count began.
    std::int64_t slotMs(std::int64_t index) const;

    Clock& m_clock;
    std::mutex m_mutex;
    int m_rate = 0;
    std::int64_t m_originMs = 0;
    std::int64_t m_taken = 0; // slots taken since m_originMs
};

} // namespace muhe
