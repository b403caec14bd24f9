/*
 * Binds a socket to a loopback port and holds it, without listening, until destruction. Any
 * failing step leaves the port 0.
 */
#include "refusedport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace muhe::test {

RefusedPort::RefusedPort()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    // Port 0 in the zeroed address lets the kernel choose; getsockname() reads the choice back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
}

RefusedPort::~RefusedPort()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString RefusedPort::url() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(m_port) + QStringLiteral("/smsv2");
}

} // namespace muhe::test
