/*
 * Keeps clients waiting on a reply that arrives a byte at a time. One thread both accepts
 * connections and feeds them, holding the client list as a local, so just the stop flag and the
 * connection count are shared. stop() sets the flag and joins, after which the clients are closed;
 * the listening socket goes later, in the destructor.
 */
#include "tricklingserver.h"

#include "loopbacksocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace muhe::test {

namespace {

constexpr int kByteIntervalMs = 200;
// A TDS packet header: a reply, the last packet of its message, 4096 bytes long.
constexpr unsigned char kHeader[] = {0x04, 0x01, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00};

struct Client {
    int fd = -1;
    std::size_t sent = 0;
};

} // namespace

TricklingServer::TricklingServer()
{
    m_listenFd = standin::listenOnLoopback(0, &m_port, nullptr);
    if (m_listenFd >= 0)
        m_thread = std::thread([this] { run(); });
}

TricklingServer::~TricklingServer()
{
    stop();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

void TricklingServer::stop()
{
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
}

void TricklingServer::run()
{
    std::vector<Client> clients;
    auto nextByte = std::chrono::steady_clock::now();
    while (!m_stopping) {
        pollfd listening{m_listenFd, POLLIN, 0};
        // A quarter of the interval, 50 ms, bounds how long a stop request or a due byte waits for
        // this poll.
        if (::poll(&listening, 1, kByteIntervalMs / 4) == 1) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                clients.push_back({fd, 0});
                ++m_connections;
            }
        }
        if (std::chrono::steady_clock::now() < nextByte)
            continue;
        nextByte = std::chrono::steady_clock::now() + std::chrono::milliseconds(kByteIntervalMs);
        for (Client& client : clients) {
            // After the eight header bytes the body is zeros.
            const unsigned char byte = client.sent < sizeof kHeader ? kHeader[client.sent] : 0;
            // A client that has hung up or reads nothing must neither raise SIGPIPE nor stall the
            // others; its position then stays put.
            if (::send(client.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
                ++client.sent;
        }
    }
    for (const Client& client : clients)
        ::close(client.fd);
}

} // namespace muhe::test
