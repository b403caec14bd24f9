#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <thread>

namespace muhe::test {

// A UDP server on a loopback address for the tests' stand-ins of UDP services (SNTP, SQL Server
// Browser): every datagram that arrives is given to `answer`, on the server's own thread, and
// what it returns goes back to the sender, datagram by datagram. It stops with the object.
class UdpResponder {
public:
    using Answer = std::function<QList<QByteArray>(const QByteArray& request, std::chrono::system_clock::time_point)>;

    // Binds address:port (port 0: a free one); isListening() says whether that worked (errno
    // tells why not, EADDRINUSE for a taken port).
    UdpResponder(const QString& address, quint16 port, Answer answer);
    ~UdpResponder();
    UdpResponder(const UdpResponder&) = delete;
    UdpResponder& operator=(const UdpResponder&) = delete;

    bool isListening() const { return m_thread.joinable(); }
    quint16 port() const { return m_port; }

private:
    void serve();

    Answer m_answer;
    int m_fd = -1;
    int m_wake[2] = {-1, -1};
    quint16 m_port = 0;
    std::thread m_thread;
};

} // namespace muhe::test
