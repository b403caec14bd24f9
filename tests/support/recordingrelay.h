#pragma once

#include <QByteArray>

#include <atomic>
#include <mutex>
#include <thread>

namespace muhe::test {

// A TCP relay on 127.0.0.1 that passes every connection on to a target port and keeps every
// byte that went through, in either direction: what an observer on the wire would see.
class RecordingRelay {
public:
    explicit RecordingRelay(quint16 targetPort);
    ~RecordingRelay();
    RecordingRelay(const RecordingRelay&) = delete;
    RecordingRelay& operator=(const RecordingRelay&) = delete;

    bool isValid() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    QByteArray recorded() const;

private:
    void run();
    void relay(int client);

    quint16 m_targetPort;
    int m_listenFd = -1;
    int m_wakeFds[2] = {-1, -1};
    quint16 m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QByteArray m_recorded; // guarded by m_mutex
};

} // namespace muhe::test
