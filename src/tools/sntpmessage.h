#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace muhe {

// NTP time: seconds since 1900 in the high 32 bits, the fraction of a second in the low 32. It
// wraps in 2036; differences of times less than 68 years apart stay right across the wrap.
using NtpTime = std::uint64_t;

NtpTime toNtpTime(std::chrono::system_clock::time_point moment);
// a - b
std::chrono::nanoseconds ntpDifference(NtpTime a, NtpTime b);

inline constexpr int kSntpPacketSize = 48;

// Writes a time into a packet at byte `at`, most significant byte first.
void putNtpTime(QByteArray& packet, qsizetype at, NtpTime value);

// A client request: leap indicator 0, version 3, client mode, our time as the transmit time.
QByteArray sntpRequest(NtpTime transmit);

struct SntpReply {
    int leap = 0;
    int version = 0;
    int mode = 0;
    int stratum = 0;
    QByteArray referenceId; // the kiss code when stratum is 0
    NtpTime originate = 0;
    NtpTime receive = 0;
    NtpTime transmit = 0;
};

// None when the datagram is too short to be an NTP packet.
std::optional<SntpReply> parseSntpReply(QByteArrayView datagram);

// Why a datagram is not a server's answer to the request we sent at `ourTransmit` (empty when it
// is one): not server mode, not our originate time, no transmit time, a server that is not
// synchronised, or a kiss-of-death (stratum 0).
QString sntpReplyProblem(const SntpReply& reply, NtpTime ourTransmit);
// A kiss-of-death answering our own request: the server refuses us.
bool isKissOfDeath(const SntpReply& reply, NtpTime ourTransmit);

struct SntpMeasurement {
    std::chrono::nanoseconds offset{0}; // add to our clock to get the server's
    std::chrono::nanoseconds delay{0};  // the round trip, without the server's own time
};

// t1 request sent (ours), t2 request received (server's), t3 answer sent (server's), t4 answer
// received (ours).
SntpMeasurement measureSntp(NtpTime t1, NtpTime t2, NtpTime t3, NtpTime t4);

} // namespace muhe
