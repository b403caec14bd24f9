/*
 * Takes a free loopback port and holds it until destruction, listening or not. When a step of the
 * constructor fails the port stays 0, so a test should ask isValid() before it uses port() or
 * baseUrl().
 */
#include "loopbackport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace muhe::test {

LoopbackPort::LoopbackPort(Kind kind)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    // The port is left at 0, which lets the kernel choose a free one; getsockname() below finds
    // out which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return;
    if (kind == Kind::Silent && ::listen(m_fd, 16) != 0)
        return;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
}

LoopbackPort::~LoopbackPort()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool LoopbackPort::contacted()
{
    pollfd waiting{m_fd, POLLIN, 0};
    // The timeout of 0 looks without waiting. A call takes one connection off the queue, so after
    // two connections two calls return true and the third false. On a refusing port accept4()
    // fails and the answer is false.
    if (::poll(&waiting, 1, 0) != 1)
        return false;
    const int connection = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0)
        ::close(connection);
    return connection >= 0;
}

QString LoopbackPort::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(m_port);
}

} // namespace muhe::test
