#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

namespace muhe {

// The result of one HTTP exchange with the gateway.
struct GatewayExchange {
    bool answered = false; // a complete answer arrived, whatever its HTTP status
    QByteArray body;       // empty unless answered
    QString error;         // what went wrong when not answered
};

// POSTs a JSON body to the gateway with a fresh libcurl handle and reads the whole answer.
// Never raises. The exchange as a whole may take connectTimeout + responseTimeout, so an answer
// always has at least responseTimeout once the connection stands.
GatewayExchange postGatewayRequest(const QString& url, const QByteArray& body, std::chrono::milliseconds connectTimeout,
                                   std::chrono::milliseconds responseTimeout);

} // namespace muhe
