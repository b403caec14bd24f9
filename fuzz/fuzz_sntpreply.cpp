// A datagram arriving on the time request's socket, read as the SNTP client reads it. Input: our
// transmit time (8 bytes), our receive time (8 bytes), then the datagram; when the first byte is
// odd the datagram's own originate time stands for ours, so that the checks after the originate
// test are reached. Whatever the server says, the clock is never to be moved further than
// kMaxClockStep.
#include "fuzzinput.h"

#include "tools/sntpmessage.h"

using namespace muhe;

namespace {

NtpTime timeAt(const std::uint8_t* data)
{
    NtpTime value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | data[i];
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 16)
        return 0;
    const QByteArrayView datagram(data + 16, static_cast<qsizetype>(size - 16));
    const NtpTime sentAt = (data[0] & 1) && datagram.size() >= 32 ? timeAt(data + 16 + 24) : timeAt(data);
    const NtpTime receivedAt = timeAt(data + 8);

    const SntpReading reading = readSntpReply(datagram, sentAt, receivedAt);
    if (reading.verdict == SntpReading::Verdict::Usable) {
        FUZZ_CHECK(reading.problem.isEmpty());
        const auto offset = reading.measurement.offset;
        FUZZ_CHECK(offset <= kMaxClockStep && offset >= -kMaxClockStep);
    } else {
        FUZZ_CHECK(!reading.problem.isEmpty());
    }
    return 0;
}
