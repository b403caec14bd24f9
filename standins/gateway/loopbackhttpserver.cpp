/*
 * Serves HTTP/1.1 on a loopback port with a small pool of blocking threads. Each worker accepts a
 * connection, serves its requests one after another through the handler, and then waits for
 * another connection or ends. Before a worker starts serving it makes sure another one is waiting,
 * so a slow or held request does not block new clients. One mutex guards the worker list, the idle
 * count, the open connections and the stop flag. stop() wakes threads wherever they block, joins
 * them and only then closes the descriptors.
 */
#include "loopbackhttpserver.h"

#include "loopbacksocket.h"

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

namespace {

// Checked only while the end of the head has not been found.
constexpr qsizetype kMaxHead = 64 * 1024;
// Compared with the announced length, so a larger body is refused before it is read.
constexpr qsizetype kMaxBody = 16 * 1024 * 1024;
// A client that connects and then sends nothing is dropped after this long.
constexpr int kIdleMs = 30'000;
// Waiting threads beyond this many end after serving, so a burst leaves no crowd behind.
constexpr int kMaxIdle = 2;

} // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler)
    : m_handler(std::move(handler))
{}

LoopbackHttpServer::~LoopbackHttpServer()
{
    stop();
}

bool LoopbackHttpServer::start(quint16 port, QString* error)
{
    if (m_running) {
        if (error)
            *error = QStringLiteral("already running");
        return false;
    }
    // Takes the error text before closing anything, since close() may change errno. Resetting to
    // -1 lets a later start() begin afresh.
    auto fail = [&](const char* what) {
        if (error)
            *error = systemError(what);
        for (int* fd : {&m_listenFd, &m_wakeRead, &m_wakeWrite}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
        return false;
    };

    quint16 boundPort = 0;
    m_listenFd = listenOnLoopback(port, &boundPort, error);
    if (m_listenFd < 0)
        return false;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return fail("pipe");
    m_wakeRead = pipeFds[0];
    m_wakeWrite = pipeFds[1];
    m_port = boundPort;
    // Held over addWorker(), which changes the list and the idle count; the new thread cannot get
    // past its own first lock before start() is through.
    std::lock_guard lock(m_mutex);
    m_stopping = false;
    m_running = true;
    m_idle = 0;
    addWorker();
    return true;
}

void LoopbackHttpServer::stop()
{
    if (!m_running)
        return;
    {
        // Set under the mutex so that a thread in pause() cannot test the flag, miss the
        // notification and then sleep out its whole delay.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopSignal.notify_all();
    // Ends every blocking accept() (Linux), and the pipe, never drained, wakes every poll from now on.
    ::shutdown(m_listenFd, SHUT_RDWR);
    const char byte = 0;
    while (::write(m_wakeWrite, &byte, 1) < 0 && errno == EINTR) {
    }

    // No worker is added once m_stopping is set, so the list only shrinks from here.
    std::list<Worker> workers;
    {
        // The list is moved out so that the joins run without the mutex, which the workers need in
        // order to finish.
        std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (auto& worker : workers)
        worker.thread.join();

    // Closing waits for the joins: a worker still polling or accepting could otherwise meet a
    // descriptor number already reused for something else.
    for (int* fd : {&m_listenFd, &m_wakeRead, &m_wakeWrite}) {
        ::close(*fd);
        *fd = -1;
    }
    m_running = false;
}

// The caller holds the mutex. The thread counts as idle before it runs, so a burst of connections
// does not start more threads than it needs.
void LoopbackHttpServer::addWorker()
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    ++m_idle;
    m_workers.push_back({std::thread([this, done] { workerLoop(done); }), done});
}

void LoopbackHttpServer::workerLoop(const std::shared_ptr<std::atomic<bool>>& done)
{
    while (true) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) {
                if (fd >= 0)
                    ::close(fd);
                break;
            }
            if (fd < 0)
                continue;
            // The last idle worker starts its successor before serving. With one thread waiting, a
            // connection takes the count from 1 to 0 and the new thread brings it back to 1.
            if (--m_idle == 0)
                addWorker();
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const int connection = ++m_connections;
        {
            std::lock_guard lock(m_mutex);
            m_open.insert(connection);
        }
        serve(fd, connection);
        {
            std::lock_guard lock(m_mutex);
            m_open.erase(connection);
        }

        // This worker's own done flag is still false here, so it cannot pick itself and try to
        // join its own thread.
        reapFinished();
        std::lock_guard lock(m_mutex);
        // With two others already waiting this thread ends; with fewer it counts itself idle again
        // and goes back to accept.
        if (m_stopping || m_idle >= kMaxIdle)
            break;
        ++m_idle;
    }
    // Set last, after the mutex is released, so whoever joins on this flag waits only for the
    // thread to return.
    done->store(true);
}

bool LoopbackHttpServer::connectionOpen(int connection) const
{
    std::lock_guard lock(m_mutex);
    return m_open.count(connection) > 0;
}

// Threads that ended stay in the list until another worker comes by here or stop() takes the list.
// Either way they leave it under the mutex, so each is joined once.
void LoopbackHttpServer::reapFinished()
{
    std::list<Worker> finished;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            auto next = std::next(it);
            if (it->done->load())
                finished.splice(finished.end(), m_workers, it);
            it = next;
        }
    }
    for (auto& worker : finished)
        worker.thread.join();
}

void LoopbackHttpServer::serve(int fd, int connection)
{
    // Lives as long as the connection, because a read may bring the start of the next request
    // along.
    QByteArray buffer;
    for (;;) {
        RecordedRequest request;
        request.connection = connection;
        const int problem = readRequest(fd, buffer, request);
        if (problem != 0) {
            // Positive problems are HTTP statuses and get an answer; -1 means the client left,
            // went quiet or the server is stopping, and the connection just closes.
            if (problem > 0)
                writeAll(fd, serializeReply(HttpReply::plain(problem, "bad request\n"), false));
            break;
        }
        HttpReply reply;
        // An exception that left the thread function would end the whole process, so it becomes a
        // 500 answer.
        try {
            reply = m_handler(request);
        } catch (...) {
            reply = HttpReply::plain(500, "stand-in handler failed\n");
        }
        // The delay passes even when no answer follows, so a script can let the client wait and
        // then drop it.
        if (!pause(reply.delay) || reply.closeWithoutAnswer)
            break;
        reply.headOnly = reply.headOnly || request.method == "HEAD";
        // An answer without a length ends with the connection.
        const bool keepOpen = request.keepsConnection() && !reply.withoutContentLength;
        if (!writeAll(fd, serializeReply(reply, keepOpen)) || !keepOpen || reply.closeAfterAnswer)
            break;
    }
    ::close(fd);
}

// Fills the request and returns 0, an HTTP status to refuse it with, or -1 when there is nobody to
// answer. Bytes past the request stay in the buffer: with a 100-byte head, a Content-Length of 20
// and 150 bytes received, 30 are left for the next call.
int LoopbackHttpServer::readRequest(int fd, QByteArray& buffer, RecordedRequest& request)
{
    qsizetype headEnd = -1;
    qsizetype bodyLength = 0;
    char chunk[16 * 1024];
    while (true) {
        if (headEnd < 0) {
            headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                // Counts the blank line as part of the head, so the body starts exactly here.
                headEnd += 4;
                if (!parseRequestHead(buffer.left(headEnd), request))
                    return 400;
                if (!request.header("Transfer-Encoding").isNull())
                    return 501;
                const QByteArray length = request.header("Content-Length");
                bool ok = true;
                // No header means no body; text that is not a number clears ok and is refused
                // below.
                bodyLength = length.isNull() ? 0 : length.toLongLong(&ok);
                if (!ok || bodyLength < 0)
                    return 400;
                if (bodyLength > kMaxBody)
                    return 413;
            } else if (buffer.size() > kMaxHead) {
                return 400;
            }
        }
        // Tested before waiting for the socket, since a whole request may already be in the buffer
        // from the read before.
        if (headEnd >= 0 && buffer.size() >= headEnd + bodyLength) {
            request.body = buffer.mid(headEnd, bodyLength);
            buffer.remove(0, headEnd + bodyLength);
            return 0;
        }
        if (!waitFor(fd, POLLIN, kIdleMs))
            return -1;
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return -1;
        buffer.append(chunk, got);
    }
}

// True only when the socket has something to report and the server is not stopping. The wake pipe
// overrules a ready socket, and a timeout counts as false. Hang-ups and errors also count as
// ready; the recv() or send() that follows finds out which.
bool LoopbackHttpServer::waitFor(int fd, short events, int timeoutMs) const
{
    while (true) {
        pollfd fds[2] = {{fd, events, 0}, {m_wakeRead, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0 && fds[1].revents == 0 && fds[0].revents != 0;
    }
}

bool LoopbackHttpServer::writeAll(int fd, const QByteArray& bytes) const
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        if (!waitFor(fd, POLLOUT, kIdleMs))
            return false;
        // MSG_DONTWAIT keeps a full socket from blocking here, out of the wake pipe's reach; the
        // loop goes back to waitFor() instead. MSG_NOSIGNAL turns a vanished client into an error
        // rather than a SIGPIPE. A short send just moves the pointer on.
        const ssize_t sent = ::send(fd, data, static_cast<size_t>(left), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return false;
        }
        data += sent;
        left -= sent;
    }
    return true;
}

// Sleeps for the delay but returns early, with false, when the server stops. A delay of zero only
// checks the flag.
bool LoopbackHttpServer::pause(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_mutex);
    if (duration.count() > 0)
        m_stopSignal.wait_for(lock, duration, [this] { return m_stopping; });
    return !m_stopping;
}

} // namespace muhe::standin
