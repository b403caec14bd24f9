#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <chrono>

namespace muhe::test {

// A datagram socket in a temporary folder, standing where systemd's notification socket would:
// a program given its path as NOTIFY_SOCKET tells it what it tells systemd. Every message is
// kept, in the order of arrival.
class NotifySocket {
public:
    NotifySocket();
    ~NotifySocket();
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool isValid() const { return m_fd >= 0; }
    QString path() const { return m_path; }

    // The index of the first message from `from` on with a line that starts with `line`, waiting
    // up to 30 s for it; -1 when none came.
    int waitFor(const QByteArray& line, int from = 0);
    // Takes whatever arrives during `duration`.
    void collect(std::chrono::milliseconds duration);
    // Indexes of the messages from `from` on with a line that starts with `line`.
    QList<int> find(const QByteArray& line, int from = 0) const;
    const QList<QByteArray>& messages() const { return m_messages; }
    // Every message, for a failure's description.
    QByteArray transcript() const;

private:
    // Takes one message, waiting up to `timeoutMs` for it; false when none came.
    bool receive(int timeoutMs);

    QTemporaryDir m_dir;
    QString m_path;
    int m_fd = -1;
    QList<QByteArray> m_messages;
};

} // namespace muhe::test
