#pragma once

#include "tdsconstants.h"
#include "tdspackets.h"

#include <QByteArray>

#include <memory>

namespace muhe::standin {

class TlsServerSession;

// One client's TCP connection, read and written as TDS messages (one or more packets each),
// in clear or, once a TLS session is started on it, as TLS records. Blocking; shutdown() from
// another thread makes a waiting read return false.
class TdsSocket {
public:
    explicit TdsSocket(int fd);
    ~TdsSocket();
    TdsSocket(const TdsSocket&) = delete;
    TdsSocket& operator=(const TdsSocket&) = delete;

    using Message = TdsMessage;

    // False at end of stream, on a socket error or on a malformed or oversized message.
    bool read(Message& message);
    bool write(const QByteArray& payload, int packetSize, quint16 spid, tds::PacketType type = tds::PacketType::Reply);
    // From here on every byte in either direction goes through `tls`, whose handshake is done.
    void startTls(std::unique_ptr<TlsServerSession> tls);
    // Back to clear bytes (after a login that alone was encrypted).
    void stopTls();
    bool encrypted() const { return m_tls != nullptr; }
    void shutdown();
    // Waits up to `ms` for the client to send something (an attention) or for shutdown().
    void waitReadable(int ms);

private:
    // Hands what the client sends next to m_messages, decrypted when TLS is on; false at its end.
    bool receiveMore(qsizetype want);
    bool sendAll(const QByteArray& bytes);

    int m_fd;
    TdsMessageAssembler m_messages;
    QByteArray m_received;
    quint8 m_packetId = 1;
    std::unique_ptr<TlsServerSession> m_tls;
};

} // namespace muhe::standin
