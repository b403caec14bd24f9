#pragma once

#include <QString>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace muhe::standin {

class Session;
class StandinState;

// Accepts connections on a loopback address and runs a Session for each on a thread of its own.
class Listener {
public:
    explicit Listener(StandinState& state);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool start(const QString& address, quint16 port, QString* error);
    void stop();
    quint16 port() const { return m_port; }

private:
    struct Running {
        std::shared_ptr<Session> session;
        std::thread thread;
        // Shared with the session's thread, which sets it when run() has returned.
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void acceptLoop();
    void reapFinished();

    StandinState& m_state;
    int m_listenFd = -1;
    int m_wakeFds[2] = {-1, -1};
    quint16 m_port = 0;
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::list<Running> m_sessions;
};

} // namespace muhe::standin
