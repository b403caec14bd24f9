#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace muhe::test {

struct RawResponse {
    int status = 0; // 0: nothing came back
    QByteArray head;
    QByteArray body;
};

// Sends `request` as it is to 127.0.0.1:<port>, ends its side of the connection and reads until
// the server closes.
RawResponse rawExchange(quint16 port, const QByteArray& request);
// A POST of `body` to /smsv2 with a Content-Length.
RawResponse postGateway(quint16 port, const QByteArray& body);

} // namespace muhe::test
