#include "tools/sntpclient.h"

#include "app/serveraddress.h"
#include "platform/clocksetter.h"

#include <cerrno>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace muhe {

namespace {

constexpr quint16 kNtpPort = 123;

struct AddressList {
    addrinfo* head = nullptr;
    ~AddressList()
    {
        if (head)
            ::freeaddrinfo(head);
    }
};

// Closes its descriptor on every way out, which also cleans up each failed attempt of the address
// loop in query().
struct Socket {
    int fd = -1;
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

SntpAnswer failed(const QString& problem)
{
    SntpAnswer answer;
    answer.problem = problem;
    return answer;
}

NtpTime ntpNow()
{
    return toNtpTime(std::chrono::system_clock::now());
}

} // namespace

bool splitServerAddress(const QString& server, QString* host, quint16* port)
{
    return splitHostAndPort(server, kNtpPort, host, port);
}

SntpClient::SntpClient(QString server, std::chrono::milliseconds receiveTimeout)
    : m_server(std::move(server))
    , m_receiveTimeout(receiveTimeout)
{}

SntpAnswer SntpClient::query() const
{
    QString host;
    quint16 port = 0;
    if (!splitServerAddress(m_server, &host, &port))
        return failed(QStringLiteral("not a time server address: %1").arg(m_server));

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    AddressList addresses;
    const int resolved =
        ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &addresses.head);
    if (resolved != 0)
        return failed(QStringLiteral("%1: %2").arg(host, QString::fromLocal8Bit(::gai_strerror(resolved))));

    // Connected, so the system drops datagrams from any other address and port.
    Socket socket;
    NtpTime sentAt = 0;
    QString sendProblem = QStringLiteral("no address for %1").arg(host);
    // Connecting a UDP socket sends nothing, so this loop passes over addresses that cannot be
    // reached from here, but a server that stays silent does not lead to the next address.
    for (const addrinfo* address = addresses.head; address; address = address->ai_next) {
        Socket attempt;
        attempt.fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (attempt.fd < 0 || ::connect(attempt.fd, address->ai_addr, address->ai_addrlen) != 0) {
            sendProblem = qt_error_string(errno);
            continue;
        }
        // Taken anew for each attempt, so that sentAt belongs to the request that really left; the
        // reply is later read against it.
        sentAt = ntpNow();
        const QByteArray request = sntpRequest(sentAt);
        if (::send(attempt.fd, request.constData(), static_cast<size_t>(request.size()), 0) != request.size()) {
            sendProblem = qt_error_string(errno);
            continue;
        }
        // After the swap `attempt` holds -1, so its destructor leaves the chosen socket open.
        std::swap(socket.fd, attempt.fd);
        break;
    }
    if (socket.fd < 0)
        return failed(sendProblem);

    // One deadline covers the whole wait, so dropped datagrams cannot prolong it, and the steady
    // clock keeps it unmoved when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + m_receiveTimeout;
    QString dropped;
    for (;;) {
        // Rounded up, so a remaining 0.4 ms still waits 1 ms instead of counting as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd waiting{socket.fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return failed(qt_error_string(errno));
        if (ready == 0)
            break;
        char buffer[512];
        const ssize_t size = ::recv(socket.fd, buffer, sizeof buffer, 0);
        // Read straight after the datagram arrives, since any delay in between would enter the
        // measurement.
        const NtpTime receivedAt = ntpNow();
        if (size < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return failed(qt_error_string(errno)); // e.g. refused: nothing listens there
        }
        const SntpReading reading = readSntpReply(QByteArrayView(buffer, size), sentAt, receivedAt);
        switch (reading.verdict) {
        case SntpReading::Verdict::Dropped:
            // A dropped datagram does not end the wait, as a usable reply may still follow; its
            // reason is kept for the time-out text.
            dropped = reading.problem;
            continue;
        case SntpReading::Verdict::Refused:
            return failed(reading.problem);
        case SntpReading::Verdict::Usable:
            // Leaves only the switch, whereas `continue` above goes back to the loop.
            break;
        }
        SntpAnswer answer;
        answer.ok = true;
        answer.measurement = reading.measurement;
        return answer;
    }
    QString problem = QStringLiteral("no answer within %1 ms").arg(m_receiveTimeout.count());
    if (!dropped.isEmpty())
        problem += QStringLiteral(" (dropped: %1)").arg(dropped);
    return failed(problem);
}

bool SntpClient::synchronise(ClockSetter& setter, QString* problem) const
{
    const SntpAnswer answer = query();
    if (!answer.ok) {
        *problem = answer.problem;
        return false;
    }
    // The offset is a difference, not a time of day, so it still holds although time has passed
    // since the reply.
    return setter.adjustBy(answer.measurement.offset, problem);
}

} // namespace muhe
