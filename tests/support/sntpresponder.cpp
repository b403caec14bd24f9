/*
 * Answers SNTP requests over loopback UDP from its own thread, with correct or deliberately faulty
 * packets. The constructor binds the socket and starts serve(), which stores a request, copies the
 * current script and sends one datagram per script entry built by reply(). Skew, script and stored
 * requests are shared with the test thread under m_mutex. A byte written to the m_wake pipe ends
 * the thread.
 */
#include "sntpresponder.h"

#include "tools/sntpmessage.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace muhe::test {

// On a failure m_port stays 0 and no thread starts; the destructor still closes whatever was
// opened.
SntpResponder::SntpResponder()
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0 || ::pipe2(m_wake, O_CLOEXEC) != 0)
        return;
    // The port is left at zero, so the system picks a free one and getsockname reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

SntpResponder::~SntpResponder()
{
    if (m_thread.joinable()) {
        const char stop = 's';
        while (::write(m_wake[1], &stop, 1) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }
    // Closed after the join, since the thread polls these descriptors until it returns.
    for (const int fd : {m_fd, m_wake[0], m_wake[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

QString SntpResponder::address() const
{
    return QStringLiteral("127.0.0.1:") + QString::number(m_port);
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

void SntpResponder::serve()
{
    for (;;) {
        pollfd waiting[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(waiting, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (waiting[1].revents != 0)
            return;
        char buffer[512];
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const ssize_t size = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &length);
        // Taken straight after the read, so time spent on locking and building answers falls
        // between the receive and transmit times.
        const auto received = std::chrono::system_clock::now();
        if (size < 0)
            continue;
        const QByteArray request(buffer, size);
        QList<Reply> script;
        {
            std::lock_guard lock(m_mutex);
            m_requests.append(request);
            script = m_script;
        }
        for (const Reply kind : script) {
            const QByteArray answer = reply(kind, request, received);
            ::sendto(m_fd, answer.constData(), static_cast<size_t>(answer.size()), 0,
                     reinterpret_cast<sockaddr*>(&peer), length);
        }
    }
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
    // Leap indicator in the top two bits, version 3 in the next three, mode in the last three.
    // Good gives 0x1C, WrongMode 0x1B and Unsynchronised 0xDC.
    packet[0] = static_cast<char>((leap << 6) | (3 << 3) | mode);
    packet[1] = kind == Reply::KissOfDeath ? char(0) : char(2);
    if (kind == Reply::KissOfDeath)
        packet.replace(12, 4, "RATE");
    // A client matches an answer by finding its own transmit time (offset 40) returned as the
    // originate time (offset 24). A request too short to hold one gets zeros.
    QByteArray originate = request.size() >= kSntpPacketSize ? request.mid(40, 8) : QByteArray(8, '\0');
    if (kind == Reply::ForeignOriginate)
        originate[7] = static_cast<char>(originate[7] ^ 0x5A);
    packet.replace(24, 8, originate);
    putNtpTime(packet, 16, toNtpTime(received + skew - std::chrono::minutes(1)));
    // Skipping the write leaves the zeros the packet was filled with, which is how the Zero kinds
    // are made.
    if (kind != Reply::ZeroReceive)
        putNtpTime(packet, 32, toNtpTime(received + skew));
    if (kind != Reply::ZeroTransmit)
        putNtpTime(packet, 40, toNtpTime(std::chrono::system_clock::now() + skew));
    return packet;
}

} // namespace muhe::test
