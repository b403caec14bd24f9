/*
 * Reassembles TDS messages from a byte stream and splits replies into packets. read() pulls each
 * header and then its body through fill(), which calls receiveMore() until enough clear bytes lie
 * in m_in. write() frames the whole reply in one buffer and sends it, through the TLS session when
 * there is one. Bytes before m_inStart are consumed; bytes received beyond one packet stay for the
 * next.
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

constexpr qsizetype kMaxMessageBytes = 128 * 1024 * 1024;
constexpr qsizetype kReadChunk = 64 * 1024;

} // namespace

TdsSocket::TdsSocket(int fd)
    : m_fd(fd)
{
    m_in.reserve(kReadChunk);
}

TdsSocket::~TdsSocket()
{
    ::close(m_fd);
}

void TdsSocket::startTls(std::unique_ptr<TlsServerSession> tls)
{
    m_tls = std::move(tls);
}

void TdsSocket::stopTls()
{
    m_tls.reset();
}

// The descriptor stays open until the destructor, so its number cannot be reused while another
// thread still reads from it.
void TdsSocket::shutdown()
{
    ::shutdown(m_fd, SHUT_RDWR);
}

void TdsSocket::waitReadable(int ms)
{
    // Bytes already buffered would not wake poll(), so they count as readable.
    if (m_in.size() > m_inStart)
        return;
    pollfd p{m_fd, POLLIN, 0};
    while (::poll(&p, 1, ms) < 0 && errno == EINTR) {
    }
}

// Makes at least `bytes` unread bytes available in m_in from m_inStart on.
bool TdsSocket::fill(qsizetype bytes)
{
    if (m_in.size() - m_inStart >= bytes)
        return true;
    // Dropping the consumed front keeps m_in from growing over a long connection, but it moves the
    // data.
    if (m_inStart > 0) {
        m_in.remove(0, m_inStart);
        m_inStart = 0;
    }
    while (m_in.size() < bytes) {
        if (!receiveMore(bytes - m_in.size()))
            return false;
    }
    return true;
}

bool TdsSocket::receiveMore(qsizetype want)
{
    // Clear bytes go straight into m_in; TLS records into a buffer of their own first.
    QByteArray records;
    QByteArray& target = m_tls ? records : m_in;
    const qsizetype have = target.size();
    // Asking for at least 64 KiB lets one call fetch several small packets. The resize after
    // recv() cuts the buffer back to what came, also on failure.
    target.resize(have + std::max(want, kReadChunk));
    ssize_t got = 0;
    do {
        got = ::recv(m_fd, target.data() + have, static_cast<size_t>(target.size() - have), 0);
    } while (got < 0 && errno == EINTR);
    target.resize(have + std::max<ssize_t>(got, 0));
    if (got <= 0)
        return false;
    if (!m_tls)
        return true;
    if (!m_tls->decrypt(records, &m_in)) {
        qWarning().noquote() << "erp-standin:" << m_tls->error();
        return false;
    }
    return sendAll(m_tls->takeOutgoing()); // an alert, if any
}

bool TdsSocket::sendAll(const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
        // SIGPIPE, which by default ends the process.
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
    message.payload.clear();
    bool first = true;
    for (;;) {
        if (!fill(tds::kHeaderSize))
            return false;
        const char* header = m_in.constData() + m_inStart;
        const auto type = static_cast<tds::PacketType>(header[0]);
        const auto status = static_cast<quint8>(header[1]);
        const quint16 length = qFromBigEndian<quint16>(header + 2);
        // The length includes the 8-byte header; a smaller value would make the body size below
        // negative.
        if (length < tds::kHeaderSize)
            return false;
        if (first)
            message.type = type;
        else if (type != message.type)
            return false;
        first = false;
        // The header fields were copied out above because this call may move the buffer that
        // `header` points into.
        if (!fill(length))
            return false;
        message.payload.append(m_in.constData() + m_inStart + tds::kHeaderSize, length - tds::kHeaderSize);
        m_inStart += length;
        // Checked after each packet, so the total passes 128 MiB by at most one packet before the
        // message is refused.
        if (message.payload.size() > kMaxMessageBytes)
            return false;
        if (status & tds::kStatusEndOfMessage)
            return true;
    }
}

bool TdsSocket::write(const QByteArray& payload, int packetSize, quint16 spid, tds::PacketType type)
{
    // packetSize must exceed the 8 header bytes. With 4096, a payload of 5000 bytes needs (5000 +
    // 4087) / 4088 = 2 packets, carrying 4088 and 912 bytes. An empty payload still gets one
    // packet, to carry the end-of-message flag.
    const qsizetype chunk = packetSize - tds::kHeaderSize;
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
