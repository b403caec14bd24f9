/*
 * Collects the datagrams that a program sends to a socket path in a temporary folder. Nothing
 * reads in the background: messages stay in the socket until waitFor() or collect() fetches them
 * through receive(), and find() sees only those already fetched. Messages are only appended, so an
 * index stays valid, and a found index plus one serves as `from` for what came later.
 */
#include "notifysocket.h"

#include <QDeadlineTimer>
#include <QFile>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace muhe::test {

NotifySocket::NotifySocket()
    : m_path(m_dir.filePath(QStringLiteral("notify")))
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(m_path);
    // The path must fit the fixed array of the address; `>=` keeps one byte for the terminating
    // zero.
    if (!m_dir.isValid() || encoded.size() >= qsizetype(sizeof address.sun_path))
        return;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return;
    }
    // Stored only after bind() has succeeded, so isValid() means that the path can receive.
    m_fd = fd;
}

NotifySocket::~NotifySocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool NotifySocket::receive(int timeoutMs)
{
    pollfd ready{m_fd, POLLIN, 0};
    // poll() ignores a negative descriptor and would sit out the whole timeout, so that case is
    // checked first.
    if (m_fd < 0 || ::poll(&ready, 1, timeoutMs) != 1)
        return false;
    char buffer[4096];
    const ssize_t size = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (size < 0)
        return false;
    m_messages.append(QByteArray(buffer, size));
    return true;
}

QList<int> NotifySocket::find(const QByteArray& line, int from) const
{
    QList<int> found;
    for (int i = from; i < m_messages.size(); ++i) {
        const QList<QByteArray> lines = m_messages.at(i).split('\n');
        // A message may hold several lines, and one match is enough: "A=1" and "B=2" in one
        // message are found by "B=", and its index is added once.
        if (std::any_of(lines.cbegin(), lines.cend(), [&](const QByteArray& l) { return l.startsWith(line); }))
            found.append(i);
    }
    return found;
}

int NotifySocket::waitFor(const QByteArray& line, int from)
{
    const QDeadlineTimer deadline(30000);
    for (;;) {
        const QList<int> found = find(line, from);
        if (!found.isEmpty())
            return found.first();
        // After a failed wait the list is searched once more, and value() turns an empty result
        // into -1.
        if (deadline.hasExpired() || !receive(int(deadline.remainingTime())))
            return find(line, from).value(0, -1);
    }
}

void NotifySocket::collect(std::chrono::milliseconds duration)
{
    const QDeadlineTimer deadline(duration);
    while (!deadline.hasExpired() && receive(int(deadline.remainingTime()))) {
    }
}

QByteArray NotifySocket::transcript() const
{
    QByteArray text;
    for (const QByteArray& message : m_messages)
        text += QByteArray(message).replace('\n', "\\n") + '\n';
    return text;
}

} // namespace muhe::test
