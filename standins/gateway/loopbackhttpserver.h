#pragma once

#include "httpreply.h"
#include "recordedrequest.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace muhe::standin {

// A small HTTP/1.1 server on 127.0.0.1. Threads wait in accept() and each serves the connection
// it took: a request, the handler's answer, and the next request on the same connection as long
// as the client keeps it (HTTP/1.1 without "Connection: close"). One spare thread always waits,
// so a slow or delayed answer never holds up the next connection, and a connection needs no new
// thread. stop() wakes every thread, also one that waits out a delayed answer, and joins them all.
class LoopbackHttpServer {
public:
    using Handler = std::function<HttpReply(const RecordedRequest&)>;

    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    bool start(quint16 port, QString* error);
    void stop();
    bool isRunning() const { return m_running; }
    quint16 port() const { return m_port; }
    // Whether the connection of that number (RecordedRequest::connection) is still open here.
    bool connectionOpen(int connection) const;

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void addWorker(); // with m_mutex held
    void workerLoop(const std::shared_ptr<std::atomic<bool>>& done);
    void serve(int fd, int connection);
    // 0: a request was read from `buffer` and what arrives on `fd`, and taken out of `buffer`;
    // otherwise the HTTP status to answer with (-1: just close).
    int readRequest(int fd, QByteArray& buffer, RecordedRequest& request);
    bool waitFor(int fd, short events, int timeoutMs) const;
    bool writeAll(int fd, const QByteArray& bytes) const;
    bool pause(std::chrono::milliseconds duration);
    void reapFinished();

    Handler m_handler;
    int m_listenFd = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    quint16 m_port = 0;
    bool m_running = false;

    mutable std::mutex m_mutex;
    std::condition_variable m_stopSignal;
    bool m_stopping = false;
    int m_idle = 0;              // threads waiting in accept(); guarded by m_mutex
    std::list<Worker> m_workers; // guarded by m_mutex
    std::atomic<int> m_connections{0};
    std::set<int> m_open; // guarded by m_mutex
};

} // namespace muhe::standin
