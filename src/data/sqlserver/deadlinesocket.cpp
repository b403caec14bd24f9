/*
 * A TCP client socket whose waits for connecting, sending and receiving all draw on one deadline
 * fixed at construction. The descriptor is non-blocking: each operation is tried at once, and
 * waitFor polls only when the kernel reports that it would block. A call that fails returns false
 * and leaves its reason in m_error.
 */
#include "data/sqlserver/deadlinesocket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace muhe {

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

DeadlineSocket::DeadlineSocket(Clock::time_point deadline)
    : m_deadline(deadline)
{}

DeadlineSocket::~DeadlineSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool DeadlineSocket::waitFor(short events)
{
    for (;;) {
        // Recomputed on each pass, so an interrupted poll doesn't start the time afresh. Less than
        // a whole millisecond rounds down to 0 and counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now());
        if (left.count() <= 0) {
            m_error = QStringLiteral("超时");
            return false;
        }
        pollfd p{m_fd, events, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR) {
            m_error = systemText(errno);
            return false;
        }
    }
}

bool DeadlineSocket::connectTo(const QString& host, quint16 port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    const int resolved =
        ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &addresses);
    if (resolved != 0) {
        m_error = QStringLiteral("无法解析主机名 %1：%2").arg(host, QString::fromLocal8Bit(gai_strerror(resolved)));
        return false;
    }
    // Tries the resolved addresses, IPv4 or IPv6, in turn until one connects; they share the
    // deadline, so a silent one uses up the time of those after it.
    for (addrinfo* a = addresses; a; a = a->ai_next) {
        m_fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (m_fd < 0)
            continue;
        if (::connect(m_fd, a->ai_addr, a->ai_addrlen) == 0 || (errno == EINPROGRESS && waitFor(POLLOUT))) {
            // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
            int error = 0;
            socklen_t size = sizeof error;
            ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size);
            if (error == 0) {
                const int on = 1;
                ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                ::freeaddrinfo(addresses);
                return true;
            }
            m_error = systemText(error);
        } else if (errno != EINPROGRESS) {
            m_error = systemText(errno);
        }
        ::close(m_fd);
        // Back to -1, so the destructor doesn't close the same descriptor twice.
        m_fd = -1;
    }
    ::freeaddrinfo(addresses);
    m_error = QStringLiteral("无法连接 %1:%2：%3").arg(host).arg(port).arg(m_error);
    return false;
}

bool DeadlineSocket::sendAll(const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // May take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a connection closed
        // by the peer an error here instead of a SIGPIPE that would end the process.
        const ssize_t n =
            ::send(m_fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n >= 0) {
            sent += n;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN) {
            m_error = systemText(errno);
            return false;
        }
        if (!waitFor(POLLOUT))
            return false;
    }
    return true;
}

bool DeadlineSocket::receiveExactly(qsizetype count, QByteArray* into)
{
    // Appends to what the buffer holds: with 8 bytes there and a count of 4, reading fills
    // positions 8 to 11.
    const qsizetype end = into->size() + count;
    const qsizetype start = into->size();
    into->resize(end);
    qsizetype have = start;
    while (have < end) {
        const ssize_t n = ::recv(m_fd, into->data() + have, static_cast<size_t>(end - have), 0);
        if (n > 0) {
            have += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // When the wait fails, waitFor has already set the reason, and the EAGAIN check below
        // keeps it from being overwritten.
        if (n < 0 && errno == EAGAIN && waitFor(POLLIN))
            continue;
        if (n == 0)
            m_error = QStringLiteral("服务器关闭了连接");
        else if (errno != EAGAIN)
            m_error = systemText(errno);
        // Drops the unfilled tail, so the buffer ends with the last byte received.
        into->resize(have);
        return false;
    }
    return true;
}

} // namespace muhe
