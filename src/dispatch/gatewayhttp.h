#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

#include "http/httptransfer.h"

namespace muhe {

// The result of one HTTP exchange with the gateway.
struct GatewayExchange {
    bool answered = false; // a complete answer arrived, whatever its HTTP status
    QByteArray body;       // empty unless answered
    QString error;         // what went wrong when not answered
};

// The POST of a JSON body to the gateway, as every gateway request goes: its headers, http and
// https only, at most 1 MiB of answer, complete within responseTimeout of the request going out.
HttpRequest gatewayHttpRequest(const QString& url, const QByteArray& body, std::chrono::milliseconds connectTimeout,
                               std::chrono::milliseconds responseTimeout);

// What came of one such request.
GatewayExchange gatewayExchangeOf(const HttpResult& result, QByteArray body);

// POSTs a JSON body to the gateway and reads the whole answer: http and https only, at most
// 1 MiB, complete within responseTimeout of the request going out. Never raises; the exchange as
// a whole never takes longer than connectTimeout + responseTimeout. On a connection of its own,
// unless `connection` is given.
GatewayExchange postGatewayRequest(const QString& url, const QByteArray& body, std::chrono::milliseconds connectTimeout,
                                   std::chrono::milliseconds responseTimeout, HttpConnection* connection = nullptr);

} // namespace muhe
