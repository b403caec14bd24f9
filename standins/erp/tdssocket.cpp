/*
 * Moves TDS messages over a connected socket with blocking calls. read() asks m_messages for a
 * message and, while it needs more, lets receiveMore() take bytes from the socket, through m_tls
 * if a session is set, and append them. write() goes the other way: it cuts a payload into
 * packets, encrypts them if m_tls is set and hands the result to sendAll().
 */
#include "tdssocket.h"

#include "tlsserversession.h"

#include <QDebug>

#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace muhe::standin {

namespace {

constexpr qsizetype kReadChunk = 64 * 1024;

} // namespace

TdsSocket::TdsSocket(int fd)
    : m_fd(fd)
{}

TdsSocket::~TdsSocket()
{
    ::close(m_fd);
}

void TdsSocket::startTls(std::unique_ptr<TlsServerSession> tls)
{
    // Bytes already in m_messages stay as they are; the session applies to what is received or
    // sent after this.
    m_tls = std::move(tls);
}

void TdsSocket::stopTls()
{
    m_tls.reset();
}

// Ends the traffic but leaves the descriptor open until the destructor, so its number cannot be
// reused while another thread still waits in recv().
void TdsSocket::shutdown()
{
    ::shutdown(m_fd, SHUT_RDWR);
}

void TdsSocket::waitReadable(int ms)
{
    // Bytes already taken off the socket would not wake poll(), so they count as something sent.
    if (m_messages.buffered() > 0)
        return;
    pollfd p{m_fd, POLLIN, 0};
    while (::poll(&p, 1, ms) < 0 && errno == EINTR) {
    }
}

bool TdsSocket::receiveMore(qsizetype want)
{
    // `want` counts clear bytes, and TLS records are longer than what they carry; read() loops, so
    // a short read just leads to another one.
    m_received.resize(std::max(want, kReadChunk));
    ssize_t got = 0;
    do {
        got = ::recv(m_fd, m_received.data(), static_cast<size_t>(m_received.size()), 0);
    } while (got < 0 && errno == EINTR);
    // 0 is the end of the stream, which is also what a recv() woken by shutdown() sees.
    if (got <= 0)
        return false;
    m_received.resize(got);
    if (!m_tls) {
        m_messages.append(m_received);
        return true;
    }
    QByteArray plain;
    if (!m_tls->decrypt(m_received, &plain)) {
        qWarning().noquote() << "erp-standin:" << m_tls->error();
        return false;
    }
    m_messages.append(plain);
    return sendAll(m_tls->takeOutgoing()); // an alert, if any
}

bool TdsSocket::sendAll(const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would end the process by default. The call may take part of the bytes, hence the
        // loop.
        const ssize_t n =
            ::send(m_fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        sent += n;
    }
    return true;
}

bool TdsSocket::read(Message& message)
{
    for (;;) {
        switch (m_messages.next(message)) {
        case TdsMessageAssembler::Step::Message:
            return true;
        case TdsMessageAssembler::Step::Refused:
            return false;
        case TdsMessageAssembler::Step::NeedMore:
            if (!receiveMore(m_messages.wanted()))
                return false;
            break;
        }
    }
}

bool TdsSocket::write(const QByteArray& payload, int packetSize, quint16 spid, tds::PacketType type)
{
    // packetSize must be larger than the header, since chunk is a divisor below.
    const qsizetype chunk = packetSize - tds::kHeaderSize;
    // Rounds up: with 4096-byte packets and 8-byte headers, 10000 bytes make 3 packets of 4088,
    // 4088 and 1824. An empty payload still gets one packet, as the end mark travels in a header.
    const qsizetype packets = std::max<qsizetype>(1, (payload.size() + chunk - 1) / chunk);
    QByteArray wire;
    wire.resize(payload.size() + packets * tds::kHeaderSize);
    char* dst = wire.data();
    for (qsizetype i = 0; i < packets; ++i) {
        const qsizetype from = i * chunk;
        const qsizetype size = std::min(chunk, payload.size() - from);
        dst[0] = static_cast<char>(type);
        dst[1] = static_cast<char>(i == packets - 1 ? tds::kStatusEndOfMessage : 0);
        qToBigEndian(static_cast<quint16>(size + tds::kHeaderSize), dst + 2);
        qToBigEndian(spid, dst + 4);
        // Runs on from one message to the next and wraps from 255 to 0.
        dst[6] = static_cast<char>(m_packetId++);
        dst[7] = 0;
        if (size > 0)
            std::memcpy(dst + tds::kHeaderSize, payload.constData() + from, static_cast<size_t>(size));
        dst += tds::kHeaderSize + size;
    }
    if (!m_tls)
        return sendAll(wire);
    if (!m_tls->encrypt(wire)) {
        qWarning().noquote() << "erp-standin:" << m_tls->error();
        return false;
    }
    return sendAll(m_tls->takeOutgoing());
}

} // namespace muhe::standin
