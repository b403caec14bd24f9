#pragma once

#include "dispatch/gatewayprotocol.h"

#include <QString>

#include <chrono>

namespace muhe {

class AppContext;
class HttpConnection;
struct GatewayExchange;

// The request body of a call with the context's account: gatewayRequestBody. Throws for texts it
// cannot write.
QByteArray gatewayRequestBodyOf(const AppContext& context, GatewayAction action, const QString& mobile,
                                const QString& content);

// What an exchange with the gateway means for the call of `action`: a verdict from the answer, or
// the one of no answer with the reason for the error log.
GatewayVerdict verdictOf(GatewayAction action, const GatewayExchange& exchange);

// One request to the gateway with the context's account and address, and what its answer
// means; nothing is published or logged. Blocks for at most the connect plus the response
// time-out. On a connection of its own, unless `connection` is given.
GatewayVerdict exchangeWithGateway(const AppContext& context, GatewayAction action, const QString& mobile,
                                   const QString& content, std::chrono::milliseconds connectTimeout,
                                   std::chrono::milliseconds responseTimeout, HttpConnection* connection = nullptr);

} // namespace muhe
