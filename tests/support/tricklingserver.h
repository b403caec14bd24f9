#pragma once

#include <QtGlobal>

#include <atomic>
#include <thread>

namespace muhe::test {

// A server on 127.0.0.1 that answers every connection and never finishes: one byte every 200 ms
// of a TDS reply that announces 4 KiB. A client whose time-out counts from its last read, as
// FreeTDS's does, waits for it for as long as it runs: a server held up beyond every time-out.
// stop() or the destructor closes every connection, which ends the client's wait.
class TricklingServer {
public:
    TricklingServer();
    ~TricklingServer();
    TricklingServer(const TricklingServer&) = delete;
    TricklingServer& operator=(const TricklingServer&) = delete;

    bool isValid() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    // Connections accepted so far.
    int connections() const { return m_connections.load(); }
    void stop();

private:
    void run();

    int m_listenFd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

} // namespace muhe::test
