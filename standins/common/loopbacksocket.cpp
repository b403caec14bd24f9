/*
 * Opens listening TCP sockets that can be reached from this machine only, by refusing addresses
 * outside the loopback network before a socket is made. Failures are reported twice, as text and
 * through errno, and both have to name the same cause.
 */
#include "loopbacksocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace muhe::standin {

// Reads errno when called, so call it before anything else that may change errno.
QString systemError(const char* what)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

bool isLoopbackAddress(const QString& address)
{
    in_addr parsed{};
    return ::inet_pton(AF_INET, address.toLatin1().constData(), &parsed) == 1 && (ntohl(parsed.s_addr) >> 24) == 127;
}

int listenOnLoopback(quint16 port, quint16* boundPort, QString* error, const QString& address)
{
    in_addr host{};
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &host) != 1 || (ntohl(host.s_addr) >> 24) != 127) {
        // Text that inet_pton cannot parse leaves errno unset, so it is set here for the caller.
        errno = EADDRNOTAVAIL;
        if (error)
            *error = QStringLiteral("%1 is no address of 127.0.0.0/8").arg(address);
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto fail = [&](const char* what) {
        // close() may overwrite errno, so the cause is kept and put back.
        const int cause = errno;
        if (error)
            *error = systemError(what);
        if (fd >= 0)
            ::close(fd);
        errno = cause;
        return -1;
    };
    if (fd < 0)
        return fail("socket");
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(port);
    socketAddress.sin_addr = host;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&socketAddress), sizeof socketAddress) != 0)
        return fail(QStringLiteral("bind %1:%2").arg(address).arg(port).toLatin1().constData());
    if (::listen(fd, 128) != 0)
        return fail("listen");
    socklen_t length = sizeof socketAddress;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&socketAddress), &length) != 0)
        return fail("getsockname");
    if (boundPort)
        *boundPort = ntohs(socketAddress.sin_port);
    return fd;
}

} // namespace muhe::standin
