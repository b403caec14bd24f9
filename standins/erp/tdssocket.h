#pragma once

#include "tdsconstants.h"

#include <QByteArray>

namespace muhe::standin {

// One client's TCP connection, read and written as TDS messages (one or more packets each).
// Blocking; shutdown() from another thread makes a waiting read return false.
class TdsSocket {
public:
    explicit TdsSocket(int fd);
    ~TdsSocket();
    TdsSocket(const TdsSocket&) = delete;
    TdsSocket& operator=(const TdsSocket&) = delete;

    struct Message {
        tds::PacketType type = tds::PacketType::SqlBatch;
        QByteArray payload;
    };

    // False at end of stream, on a socket error or on a malformed or oversized message.
    bool read(Message& message);
    bool write(const QByteArray& payload, int packetSize, quint16 spid);
    void shutdown();
    // Waits up to `ms` for the client to send something (an attention) or for shutdown().
    void waitReadable(int ms);

private:
    bool fill(qsizetype bytes);

    int m_fd;
    QByteArray m_in;
    qsizetype m_inStart = 0;
    quint8 m_packetId = 1;
};

} // namespace muhe::standin
