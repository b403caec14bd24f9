#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

namespace muhe {

// A blocking TCP client connection whose every step ends by one deadline, for short exchanges
// with a server before handing over (or giving up).
class DeadlineSocket {
public:
    using Clock = std::chrono::steady_clock;

    explicit DeadlineSocket(Clock::time_point deadline);
    ~DeadlineSocket();
    DeadlineSocket(const DeadlineSocket&) = delete;
    DeadlineSocket& operator=(const DeadlineSocket&) = delete;

    // Resolves `host` and connects to the first address that answers; false with error() set.
    bool connectTo(const QString& host, quint16 port);
    bool sendAll(const QByteArray& bytes);
    // Appends exactly `count` more bytes to `into`; false at the deadline, end of stream or error.
    bool receiveExactly(qsizetype count, QByteArray* into);
    const QString& error() const { return m_error; }

private:
    // Waits for `events` on the socket until the deadline; false with error() set.
    bool waitFor(short events);

    Clock::time_point m_deadline;
    int m_fd = -1;
    QString m_error;
};

} // namespace muhe
