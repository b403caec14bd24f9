/*
 * Answers UDP datagrams on a thread of its own. The constructor starts that thread only once
 * socket, address and wake pipe are in place, so a joinable thread means a working server. The
 * destructor writes to the pipe, joins the thread and then closes the descriptors.
 */
#include "udpresponder.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace muhe::test {

UdpResponder::UdpResponder(const QString& address, quint16 port, Answer answer)
    : m_answer(std::move(answer))
{
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &socketAddress.sin_addr) != 1)
        return;
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    socklen_t length = sizeof socketAddress;
    // getsockname() replaces the requested port, which may be 0, with the one the system bound.
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&socketAddress), sizeof socketAddress) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&socketAddress), &length) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC) != 0)
        return;
    m_port = ntohs(socketAddress.sin_port);
    m_thread = std::thread([this] { serve(); });
}

UdpResponder::~UdpResponder()
{
    // Kept so that the errno of a failed constructor can still be read once the object is gone.
    const int cause = errno;
    if (m_thread.joinable()) {
        const char stop = 's';
        while (::write(m_wake[1], &stop, 1) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }
    // After the join, since serve() polls these until it returns; those still at -1 were never
    // opened.
    for (const int fd : {m_fd, m_wake[0], m_wake[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
    errno = cause;
}

void UdpResponder::serve()
{
    for (;;) {
        pollfd waiting[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(waiting, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Checked before the socket, so that queued datagrams can't delay the stop.
        if (waiting[1].revents != 0)
            return;
        char buffer[1024];
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const ssize_t size = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &length);
        const auto received = std::chrono::system_clock::now();
        if (size < 0)
            continue;
        for (const QByteArray& answer : m_answer(QByteArray(buffer, size), received))
            ::sendto(m_fd, answer.constData(), static_cast<size_t>(answer.size()), 0,
                     reinterpret_cast<sockaddr*>(&peer), length);
    }
}

} // namespace muhe::test
