#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace muhe {

// NTP time: seconds since 1900 in the high 32 bits, the fraction of a second in the low 32. It
// wraps in 2036: as RFC 4330 reads it, seconds with the top bit set lie in 1968-2036, the others
// in 2036-2104.
using NtpTime = std::uint64_t;

NtpTime toNtpTime(std::chrono::system_clock::time_point moment);
// a - b, each read in its era as above: right for any two times between 1968 and 2104.
std::chrono::nanoseconds ntpDifference(NtpTime a, NtpTime b);

// The largest step the clock refresh takes. A server further off than this is wrong, or ours is
// so far off that a person should look at it: either way the clock is not set.
inline constexpr std::chrono::hours kMaxClockStep{24 * 365};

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
// is one): not server mode, not our originate time, no receive or no transmit time, a server
// that is not synchronised, or a kiss-of-death (stratum 0).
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

// What one datagram means to a client that sent its request at `sentAt` and received the datagram
// at `receivedAt`: all the checks above, on the bytes alone.
struct SntpReading {
    enum class Verdict {
        Usable,  // the server's answer; `measurement` holds what it says
        Dropped, // not an answer to our request (or not a usable one): wait on for another
        Refused, // the server refuses us (kiss-of-death), or its time is more than kMaxClockStep off
    };
    Verdict verdict = Verdict::Dropped;
    SntpMeasurement measurement;
    QString problem; // why it is dropped or refused
};
SntpReading readSntpReply(QByteArrayView datagram, NtpTime sentAt, NtpTime receivedAt);

} // namespace muhe
