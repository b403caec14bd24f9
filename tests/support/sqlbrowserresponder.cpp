#include "sqlbrowserresponder.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace muhe::test {

namespace {

constexpr quint16 kBrowserPort = 1434;
constexpr char kUnicastInstance = 0x04; // CLNT_UCAST_INST
constexpr char kServerResponse = 0x05;  // SVR_RESP

} // namespace

SqlBrowserResponder::SqlBrowserResponder(const QString& address)
{
    in_addr host{};
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &host) != 1)
        return;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(kBrowserPort);
    socketAddress.sin_addr = host;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&socketAddress), sizeof socketAddress) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC) != 0) {
        const int cause = errno;
        ::close(fd);
        errno = cause;
        return;
    }
    m_fd = fd;
    m_thread = std::thread([this] { serve(); });
}

SqlBrowserResponder::~SqlBrowserResponder()
{
    if (m_thread.joinable()) {
        const char stop = 's';
        while (::write(m_wake[1], &stop, 1) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }
    for (const int fd : {m_fd, m_wake[0], m_wake[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void SqlBrowserResponder::addInstance(const QString& name, quint16 tcpPort)
{
    std::lock_guard lock(m_mutex);
    m_instances.insert(name.toUpper(), tcpPort);
}

void SqlBrowserResponder::setSilent(bool silent)
{
    std::lock_guard lock(m_mutex);
    m_silent = silent;
}

QList<QByteArray> SqlBrowserResponder::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void SqlBrowserResponder::serve()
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
        char buffer[1024];
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const ssize_t size = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &length);
        if (size < 1)
            continue;
        const QByteArray request(buffer, size);
        QByteArray answer;
        {
            std::lock_guard lock(m_mutex);
            m_requests.append(request);
            QByteArray name = request.mid(1);
            while (name.endsWith('\0'))
                name.chop(1);
            const auto known = m_instances.constFind(QString::fromLatin1(name).toUpper());
            if (m_silent || request[0] != kUnicastInstance || known == m_instances.cend())
                continue;
            const QByteArray data = QStringLiteral("ServerName;ERPSRV;InstanceName;%1;IsClustered;No;Version;"
                                                   "10.50.6000.34;tcp;%2;;")
                                        .arg(QString::fromLatin1(name))
                                        .arg(known.value())
                                        .toLatin1();
            answer.append(kServerResponse);
            answer.append(static_cast<char>(data.size() & 0xFF));
            answer.append(static_cast<char>(data.size() >> 8));
            answer.append(data);
        }
        ::sendto(m_fd, answer.constData(), static_cast<size_t>(answer.size()), 0, reinterpret_cast<sockaddr*>(&peer),
                 length);
    }
}

} // namespace muhe::test
