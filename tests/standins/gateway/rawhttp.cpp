/*
 * Carries out one HTTP exchange over a plain loopback socket, so that a test controls the exact
 * request bytes and sees the exact answer bytes.
 */
#include "rawhttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace muhe::test {

RawResponse rawExchange(quint16 port, const QByteArray& request)
{
    RawResponse response;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return response;
    timeval limit{20, 0}; // a server that never closes fails the test instead of hanging it
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray received;
    // A short send counts as a failure, like a refused connection, and leaves `received` empty.
    // MSG_NOSIGNAL turns writing to a closed peer into an error instead of a SIGPIPE that would
    // end the test program.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
        // Nothing more to ask: the server closes once it has answered.
        ::shutdown(fd, SHUT_WR);
        char chunk[4096];
        ssize_t got;
        while ((got = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
            received.append(chunk, got);
    }
    ::close(fd);

    // Without a complete head, whatever arrived is dropped and status stays 0.
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return response;
    response.head = received.left(headEnd + 4);
    response.body = received.mid(headEnd + 4);
    // In "HTTP/1.1 200 OK" the code is the three characters from offset 9.
    response.status = received.mid(9, 3).toInt();
    return response;
}

RawResponse postGateway(quint16 port, const QByteArray& body)
{
    return rawExchange(port, "POST /smsv2 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                             "Content-Length: " +
                                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
}

} // namespace muhe::test
