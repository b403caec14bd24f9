/*
 * Answers SNTP requests over UDP with packets that are correct or wrong in one chosen way. The UDP
 * responder calls answer(), which records the request and has reply() build one packet for each
 * entry of the script. Tests change the skew and script from outside, so a mutex guards them and
 * the recorded requests.
 */
#include "sntpresponder.h"

#include "tools/sntpmessage.h"

namespace muhe::test {

SntpResponder::SntpResponder()
    : m_udp(std::make_unique<UdpResponder>(
          QStringLiteral("127.0.0.1"), 0,
          [this](const QByteArray& request, std::chrono::system_clock::time_point received) {
              return answer(request, received);
          }))
{}

SntpResponder::~SntpResponder() = default;

QString SntpResponder::address() const
{
    return QStringLiteral("127.0.0.1:") + QString::number(m_udp->port());
}

void SntpResponder::setSkew(std::chrono::milliseconds skew)
{
    std::lock_guard lock(m_mutex);
    m_skew = skew;
}

void SntpResponder::setScript(const QList<Reply>& replies)
{
    std::lock_guard lock(m_mutex);
    m_script = replies;
}

QList<QByteArray> SntpResponder::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

QList<QByteArray> SntpResponder::answer(const QByteArray& request, std::chrono::system_clock::time_point received)
{
    QList<Reply> script;
    {
        // The lock must end with this block: reply() takes the same mutex, which is not recursive.
        std::lock_guard lock(m_mutex);
        m_requests.append(request);
        script = m_script;
    }
    QList<QByteArray> answers;
    for (const Reply kind : script)
        answers.append(reply(kind, request, received));
    return answers;
}

QByteArray SntpResponder::reply(Reply kind, const QByteArray& request,
                                std::chrono::system_clock::time_point received) const
{
    std::chrono::milliseconds skew;
    {
        std::lock_guard lock(m_mutex);
        skew = m_skew;
    }
    QByteArray packet(kSntpPacketSize, '\0');
    const int mode = kind == Reply::WrongMode ? 3 : 4;
    const int leap = kind == Reply::Unsynchronised ? 3 : 0;
    // Leap indicator in the top two bits, version 3 in the next three, mode in the low three: a
    // good reply gives 0x1C, an unsynchronised one 0xDC.
    packet[0] = static_cast<char>((leap << 6) | (3 << 3) | mode);
    packet[1] = kind == Reply::KissOfDeath ? char(0) : char(2);
    if (kind == Reply::KissOfDeath)
        packet.replace(12, 4, "RATE");
    // A client recognises its answer by its own transmit time (bytes 40 to 47) coming back as the
    // originate time. A request that is too short gets zeros.
    QByteArray originate = request.size() >= kSntpPacketSize ? request.mid(40, 8) : QByteArray(8, '\0');
    // XOR with a non-zero value changes the byte whatever it held.
    if (kind == Reply::ForeignOriginate)
        originate[7] = static_cast<char>(originate[7] ^ 0x5A);
    packet.replace(24, 8, originate);
    putNtpTime(packet, 16, toNtpTime(received + skew - std::chrono::minutes(1)));
    // A skipped time keeps the zeros the packet was filled with.
    if (kind != Reply::ZeroReceive)
        putNtpTime(packet, 32, toNtpTime(received + skew));
    if (kind != Reply::ZeroTransmit)
        putNtpTime(packet, 40, toNtpTime(std::chrono::system_clock::now() + skew));
    return packet;
}

} // namespace muhe::test
