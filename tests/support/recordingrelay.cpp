/*
 * Sits between a client and a server on loopback, passes the bytes on both ways and keeps a copy.
 * One thread accepts a client, connects to the target port for it and relays until a side closes;
 * the next client waits until then. Both directions go into one buffer in the order they were
 * read, guarded by the mutex that recorded() also takes. A pipe wakes the thread when the relay is
 * destroyed.
 */
#include "recordingrelay.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace muhe::test {

namespace {

// Gives a listening or a connected socket that the caller has to close, or -1. When listening,
// port 0 lets the kernel choose, and `boundPort` receives the choice; it may be null.
int loopbackSocket(quint16 port, bool listening, quint16* boundPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const auto* generic = reinterpret_cast<const sockaddr*>(&address);
    const bool ok = listening ? ::bind(fd, generic, sizeof address) == 0 && ::listen(fd, 16) == 0
                              : ::connect(fd, generic, sizeof address) == 0;
    if (!ok) {
        ::close(fd);
        return -1;
    }
    if (boundPort) {
        socklen_t size = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        *boundPort = ntohs(address.sin_port);
    }
    return fd;
}

} // namespace

RecordingRelay::RecordingRelay(quint16 targetPort)
    : m_targetPort(targetPort)
{
    quint16 port = 0;
    m_listenFd = loopbackSocket(0, true, &port);
    if (m_listenFd < 0 || ::pipe2(m_wakeFds, O_CLOEXEC) < 0)
        return;
    m_port = port;
    // Started last, so run() finds the listening socket and the pipe ready. If the set-up failed
    // there is no thread to join.
    m_thread = std::thread([this] { run(); });
}

RecordingRelay::~RecordingRelay()
{
    if (m_thread.joinable()) {
        const char wake = 1;
        // Nobody reads this byte, so the pipe stays readable: relay() leaves its loop because of
        // it, and run() then sees it too and returns.
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFds[1], &wake, 1);
        m_thread.join();
    }
    for (int fd : {m_listenFd, m_wakeFds[0], m_wakeFds[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

QByteArray RecordingRelay::recorded() const
{
    std::lock_guard lock(m_mutex);
    return m_recorded;
}

// One thread serves every connection in turn; each ends when either side closes.
void RecordingRelay::run()
{
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}};
        // After an interrupted poll() both `revents` are still 0, so the loop just starts again.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                relay(client);
        }
    }
}

void RecordingRelay::relay(int client)
{
    // If the server cannot be reached the loop is skipped and the client is closed at once.
    const int server = loopbackSocket(m_targetPort, false, nullptr);
    std::vector<char> buffer(64 * 1024);
    while (server >= 0) {
        pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[2].revents != 0)
            break;
        // If both sides are ready the client goes first and the server's data waits for the next
        // round. A hang-up also counts as ready; once no data is left, recv() returns 0 or less
        // and ends the loop.
        const int from = fds[0].revents != 0 ? client : server;
        const int to = from == client ? server : client;
        const ssize_t got = ::recv(from, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            break;
        {
            // Recorded before it is sent on, so whoever has received the bytes finds them in
            // recorded(). The lock is released before send(), which may block.
            std::lock_guard lock(m_mutex);
            m_recorded.append(buffer.data(), got);
        }
        // MSG_NOSIGNAL turns a closed receiver into an error here instead of a SIGPIPE that would
        // end the test process.
        if (::send(to, buffer.data(), static_cast<size_t>(got), MSG_NOSIGNAL) != got)
            break;
    }
    // Closing both sockets passes the end of one side on to the other.
    if (server >= 0)
        ::close(server);
    ::close(client);
}

} // namespace muhe::test
