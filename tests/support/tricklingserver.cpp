#include "tricklingserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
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
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 16) != 0 || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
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
            const unsigned char byte = client.sent < sizeof kHeader ? kHeader[client.sent] : 0;
            if (::send(client.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
                ++client.sent;
        }
    }
    for (const Client& client : clients)
        ::close(client.fd);
}

} // namespace muhe::test
