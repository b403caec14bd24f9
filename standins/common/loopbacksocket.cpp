#include "loopbacksocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace muhe::standin {

// Reads errno, so call it before any other system call can change it.
QString systemError(const char* what)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

int listenOnLoopback(quint16 port, quint16* boundPort, QString* error)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The error text is made before close, which could overwrite errno. Both out-pointers of the
    // function may be null.
    const auto fail = [&](const char* what) {
        if (error)
            *error = systemError(what);
        if (fd >= 0)
            ::close(fd);
        return -1;
    };
    if (fd < 0)
        return fail("socket");
    // Lets a restarted process bind the same port while old connections are still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return fail("bind 127.0.0.1");
    if (::listen(fd, 128) != 0)
        return fail("listen");
    socklen_t length = sizeof address;
    // With port 0 the kernel picks a free port at bind, so the real number has to be read back.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return fail("getsockname");
    if (boundPort)
        *boundPort = ntohs(address.sin_port);
    return fd;
}

} // namespace muhe::standin
