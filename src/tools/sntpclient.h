#pragma once

#include "tools/sntpmessage.h"

#include <QString>

#include <chrono>

namespace muhe {

class ClockSetter;

struct SntpAnswer {
    bool ok = false;
    SntpMeasurement measurement;
    QString problem; // why there is no usable answer
};

// How long the time server has to answer unless told otherwise.
inline constexpr std::chrono::milliseconds kTimeServerTimeout{10000};

// An SNTP client (RFC 4330): one request over UDP, then it waits for the server's answer up to
// the receive time-out. Datagrams that are not the server's answer to this request are dropped
// and it goes on waiting; a kiss-of-death ends the wait at once.
class SntpClient {
public:
    // `server`: "host", "host:port", "[v6]:port" or a bare IPv6 address; port 123 unless given.
    explicit SntpClient(QString server, std::chrono::milliseconds receiveTimeout = kTimeServerTimeout);

    // Blocks for at most the receive time-out once the server's name is resolved (the resolver
    // has its own time-outs).
    SntpAnswer query() const;
    // Queries and moves the clock by the measured offset. True only when a usable answer arrived
    // and the clock was set.
    bool synchronise(ClockSetter& setter, QString* problem) const;

private:
    QString m_server;
    std::chrono::milliseconds m_receiveTimeout;
};

// Splits a time server address as SntpClient takes it; false when it is not one.
bool splitServerAddress(const QString& server, QString* host, quint16* port);

} // namespace muhe
