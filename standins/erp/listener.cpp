/*
 * Runs one acceptor thread that polls the listening socket and starts a thread with a Session for
 * each connection. The list of running sessions is shared between the acceptor and stop(), under
 * the mutex. A pipe wakes the acceptor out of poll() when it is to end. Finished sessions are
 * joined by the acceptor as it goes round, the rest by stop().
 */
#include "listener.h"

#include "loopbacksocket.h"
#include "session.h"
#include "standinstate.h"

#include <QDebug>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace muhe::standin {

Listener::Listener(StandinState& state)
    : m_state(state)
{}

Listener::~Listener()
{
    stop();
}

bool Listener::start(const QString& address, quint16 port, QString* error)
{
    const auto failWith = [&](const QString& text) {
        const int cause = errno;
        if (error)
            *error = text;
        if (m_listenFd >= 0)
            ::close(m_listenFd);
        m_listenFd = -1;
        // close() may change errno, and ErpStandin::start() reads it after a failure.
        errno = cause;
        return false;
    };
    if (m_listenFd >= 0)
        return failWith(QStringLiteral("already listening on port %1").arg(m_port));

    QString listenError;
    m_listenFd = listenOnLoopback(port, &m_port, &listenError, address);
    if (m_listenFd < 0)
        return failWith(listenError);
    if (::pipe2(m_wakeFds, O_CLOEXEC) < 0)
        return failWith(systemError("pipe"));

    // Must come before the thread starts: after an earlier stop() the flag is still set, and the
    // loop would end at once.
    m_state.setStopping(false);
    m_acceptor = std::thread([this] { acceptLoop(); });
    return true;
}

// The acceptor is joined before its descriptors are closed, as it still polls them, and before the
// sessions are taken, so that none can be added afterwards. A second call returns at once.
void Listener::stop()
{
    if (m_listenFd < 0)
        return;
    m_state.setStopping(true);
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFds[1], &wake, 1);
    if (m_acceptor.joinable())
        m_acceptor.join();
    ::close(m_listenFd);
    ::close(m_wakeFds[0]);
    ::close(m_wakeFds[1]);
    m_listenFd = -1;
    m_wakeFds[0] = m_wakeFds[1] = -1;

    std::list<Running> sessions;
    {
        std::lock_guard lock(m_mutex);
        sessions.swap(m_sessions);
    }
    // All are interrupted before the first join, so they wind down side by side.
    for (Running& r : sessions)
        r.session->interrupt();
    for (Running& r : sessions) {
        if (r.thread.joinable())
            r.thread.join();
    }
}

void Listener::reapFinished()
{
    std::list<Running> done;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            if (it->finished->load()) {
                // it++ steps on before the node moves to the other list; the joins then happen
                // without the lock.
                done.splice(done.end(), m_sessions, it++);
            } else {
                ++it;
            }
        }
    }
    for (Running& r : done)
        r.thread.join();
}

void Listener::acceptLoop()
{
    pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}};
    while (!m_state.stopping()) {
        // The timeout lets finished threads be joined about once a second even when nobody
        // connects.
        const int ready = ::poll(fds, 2, 1000);
        reapFinished();
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            qWarning().noquote() << "erp-standin:" << systemError("poll");
            return;
        }
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED)
                qWarning().noquote() << "erp-standin:" << systemError("accept");
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

        Running running;
        running.session = std::make_shared<Session>(m_state, fd);
        running.finished = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard lock(m_mutex);
        // The thread holds its own shared pointers, so it does not depend on the list entry, which
        // is moved.
        running.thread = std::thread([session = running.session, finished = running.finished] {
            session->run();
            finished->store(true);
        });
        m_sessions.push_back(std::move(running));
    }
}

} // namespace muhe::standin
