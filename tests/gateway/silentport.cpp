/*
 * Listens on a loopback port of the kernel's choice without ever reading or writing.
 */
#include "silentport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace muhe::test {

SilentPort::SilentPort()
{
    // Non-blocking, so that accept4() in contacted() fails at once when nobody has connected,
    // instead of hanging the test.
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(m_fd, 8) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
}

SilentPort::~SilentPort()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SilentPort::contacted()
{
    // The kernel completes a connection without accept(), so a client that connected is waiting
    // in the backlog.
    const int connection = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return false;
    ::close(connection);
    // One call takes one connection off the backlog, so two waiting clients make two calls return
    // true.
    return true;
}

} // namespace muhe::test
