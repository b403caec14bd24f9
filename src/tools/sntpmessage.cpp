/*
 * Builds a time request, decodes an answer and turns four timestamps into a clock offset and a
 * round trip, working on plain values without touching a socket or a clock. readSntpReply drives
 * the reading side: it parses the bytes, judges them with sntpReplyProblem and isKissOfDeath, and
 * measures only when no problem is left. The transmit time ties request and answer together, since
 * a server echoes it as the originate time. The caller must therefore pass as `sentAt` exactly the
 * 64-bit value it gave to sntpRequest.
 */
#include "tools/sntpmessage.h"

namespace muhe {

namespace {

// 1900-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochInNtpSeconds = 2'208'988'800;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

constexpr int kModeClient = 3;
constexpr int kModeServer = 4;
constexpr int kVersion = 3;
constexpr int kLeapAlarm = 3;
constexpr int kMaxStratum = 15;

NtpTime readTime(QByteArrayView bytes, qsizetype at)
{
    NtpTime value = 0;
    // The cast to an unsigned byte matters: a negative char would be sign-extended and set all the
    // higher bits. The caller must have checked that eight bytes exist from `at`.
    for (qsizetype i = 0; i < 8; ++i)
        value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// The seconds of a time in the era RFC 4330 assigns it: top bit set, 1968-2036; else 2036-2104.
std::int64_t secondsSince1900(NtpTime time)
{
    const auto seconds = static_cast<std::int64_t>(time >> 32);
    // Adding 2^32 keeps differences right across the wrap: second 0 becomes 4294967296, just one
    // more than the 4294967295 before it.
    return seconds >= (std::int64_t(1) << 31) ? seconds : seconds + (std::int64_t(1) << 32);
}

} // namespace

void putNtpTime(QByteArray& packet, qsizetype at, NtpTime value)
{
    // Runs from the last byte to the first because the lowest byte is peeled off first. The packet
    // must already hold at + 8 bytes.
    for (qsizetype i = 7; i >= 0; --i) {
        packet[at + i] = static_cast<char>(value & 0xFF);
        value >>= 8;
    }
}

NtpTime toNtpTime(std::chrono::system_clock::time_point moment)
{
    const std::int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(moment.time_since_epoch()).count();
    std::int64_t seconds = nanos / kNanosPerSecond;
    std::int64_t rest = nanos % kNanosPerSecond;
    // Division truncates towards zero, so a moment before 1970 leaves a negative rest, which the
    // unsigned fraction could not hold. For -0.25 s, 0 and -250000000 become -1 and 750000000.
    if (rest < 0) {
        rest += kNanosPerSecond;
        --seconds;
    }
    // The cast keeps the seconds modulo 2^32, which is the wrap of 2036.
    const auto ntpSeconds = static_cast<std::uint32_t>(seconds + kUnixEpochInNtpSeconds);
    // The rest is below 2^30, so the shift stays below 2^62. Half a second gives 2^31.
    const auto fraction = static_cast<std::uint32_t>((static_cast<std::uint64_t>(rest) << 32) / kNanosPerSecond);
    return (NtpTime(ntpSeconds) << 32) | fraction;
}

std::chrono::nanoseconds ntpDifference(NtpTime a, NtpTime b)
{
    // Both parts stay far inside 64 bits: the seconds differ by less than 2^32, the fractions by
    // less than 2^32 units of 2^-32 s.
    const std::int64_t seconds = secondsSince1900(a) - secondsSince1900(b);
    const std::int64_t fraction =
        static_cast<std::int64_t>(a & 0xFFFFFFFFu) - static_cast<std::int64_t>(b & 0xFFFFFFFFu);
    // The two parts may differ in sign: 10.25 s less 8.75 s is 2 s plus -0.5 s. Multiplying before
    // dividing keeps the fraction, which would otherwise become 0.
    return std::chrono::nanoseconds(seconds * kNanosPerSecond + fraction * kNanosPerSecond / (std::int64_t(1) << 32));
}

QByteArray sntpRequest(NtpTime transmit)
{
    QByteArray packet(kSntpPacketSize, '\0');
    packet[0] = static_cast<char>((kVersion << 3) | kModeClient);
    putNtpTime(packet, 40, transmit);
    return packet;
}

std::optional<SntpReply> parseSntpReply(QByteArrayView datagram)
{
    // This one check covers the fixed offsets read below. A longer datagram is accepted and its
    // extra bytes are ignored.
    if (datagram.size() < kSntpPacketSize)
        return std::nullopt;
    // Unsigned, so that the shifts bring in zeros. A byte of 0x1C reads as leap 0, version 3, mode
    // 4.
    const auto first = static_cast<std::uint8_t>(datagram[0]);
    SntpReply reply;
    reply.leap = first >> 6;
    reply.version = (first >> 3) & 0x7;
    reply.mode = first & 0x7;
    reply.stratum = static_cast<std::uint8_t>(datagram[1]);
    reply.referenceId = datagram.sliced(12, 4).toByteArray();
    reply.originate = readTime(datagram, 24);
    reply.receive = readTime(datagram, 32);
    reply.transmit = readTime(datagram, 40);
    return reply;
}

QString sntpReplyProblem(const SntpReply& reply, NtpTime ourTransmit)
{
    // The first failing check decides the text. Mode and originate time come first, so that a
    // stray datagram with stratum 0 is not reported as a refusal.
    if (reply.mode != kModeServer)
        return QStringLiteral("not a server answer (mode %1)").arg(reply.mode);
    if (reply.originate != ourTransmit)
        return QStringLiteral("not an answer to our request (originate time differs)");
    if (reply.stratum == 0) {
        QString code = QString::fromLatin1(reply.referenceId);
        for (QChar& c : code) {
            if (!c.isPrint())
                c = QLatin1Char('?');
        }
        return QStringLiteral("the server refuses us (kiss-of-death %1)").arg(code);
    }
    // As NTP itself does: a zero time stands for a time the server does not know.
    if (reply.receive == 0)
        return QStringLiteral("no receive time in the answer");
    if (reply.transmit == 0)
        return QStringLiteral("no transmit time in the answer");
    if (reply.leap == kLeapAlarm || reply.stratum > kMaxStratum)
        return QStringLiteral("the server's clock is not synchronised");
    return QString();
}

bool isKissOfDeath(const SntpReply& reply, NtpTime ourTransmit)
{
    return reply.mode == kModeServer && reply.originate == ourTransmit && reply.stratum == 0;
}

SntpMeasurement measureSntp(NtpTime t1, NtpTime t2, NtpTime t3, NtpTime t4)
{
    SntpMeasurement measurement;
    // Assumes both directions take equally long; half of any difference ends up in the offset.
    // With t1 = 100, t2 = 105, t3 = 106 and t4 = 103 the offset is (5 + 3) / 2 = 4 and the delay 3
    // - 1 = 2.
    measurement.offset = (ntpDifference(t2, t1) + ntpDifference(t3, t4)) / 2;
    measurement.delay = ntpDifference(t4, t1) - ntpDifference(t3, t2);
    return measurement;
}

SntpReading readSntpReply(QByteArrayView datagram, NtpTime sentAt, NtpTime receivedAt)
{
    SntpReading reading;
    const std::optional<SntpReply> reply = parseSntpReply(datagram);
    if (!reply) {
        reading.problem = QStringLiteral("a datagram too short for an answer");
        return reading;
    }
    reading.problem = sntpReplyProblem(*reply, sentAt);
    // Asked before the general problem test, because a kiss-of-death also has a problem text but
    // must end the wait, while other problems keep the default verdict Dropped.
    if (isKissOfDeath(*reply, sentAt)) {
        reading.verdict = SntpReading::Verdict::Refused;
        return reading;
    }
    if (!reading.problem.isEmpty())
        return reading;

    reading.measurement = measureSntp(sentAt, reply->receive, reply->transmit, receivedAt);
    const std::chrono::nanoseconds offset = reading.measurement.offset;
    // A step of exactly 365 days still passes, in either direction.
    if (offset > kMaxClockStep || offset < -kMaxClockStep) {
        reading.verdict = SntpReading::Verdict::Refused;
        reading.problem = QStringLiteral("the time server's clock is %1 days %2 ours, more than a year: the clock is "
                                         "not set from it (set it by hand if ours is that far off)")
                              .arg(std::chrono::abs(std::chrono::round<std::chrono::days>(offset)).count())
                              .arg(offset.count() > 0 ? QStringLiteral("ahead of") : QStringLiteral("behind"));
        return reading;
    }
    reading.verdict = SntpReading::Verdict::Usable;
    return reading;
}

} // namespace muhe
