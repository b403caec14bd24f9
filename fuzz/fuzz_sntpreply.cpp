// A datagram arriving on the time request's socket, checked and measured as the SNTP client
// does. Input: our transmit time (8 bytes), our receive time (8 bytes), then the datagram; when
// the first byte is odd the datagram's own originate time stands for ours, so that the checks
// after the originate test are reached.
#include "fuzzinput.h"

#include "tools/sntpmessage.h"

#include <cstring>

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
    NtpTime sentAt = timeAt(data);
    const NtpTime receivedAt = timeAt(data + 8);
    const QByteArrayView datagram(data + 16, static_cast<qsizetype>(size - 16));
    const std::optional<SntpReply> reply = parseSntpReply(datagram);
    if (!reply) {
        FUZZ_CHECK(datagram.size() < kSntpPacketSize);
        return 0;
    }
    if (data[0] & 1)
        sentAt = reply->originate;
    const QString problem = sntpReplyProblem(*reply, sentAt);
    if (isKissOfDeath(*reply, sentAt))
        FUZZ_CHECK(!problem.isEmpty());
    if (problem.isEmpty()) {
        const SntpMeasurement measurement = measureSntp(sentAt, reply->receive, reply->transmit, receivedAt);
        (void)measurement;
    }
    return 0;
}
