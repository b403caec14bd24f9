#pragma once

#include "platform/httptransfer.h"

#include <QByteArray>
#include <QString>

#include <chrono>

namespace muhe {

// POSTs a JSON body to the gateway and reads the whole answer (http and https only, at most
// 1 MiB). Never raises. The answer must be complete within responseTimeout of the request going
// out; the exchange as a whole never takes longer than connectTimeout + responseTimeout.
HttpResult postGatewayRequest(const QString& url, const QByteArray& body, std::chrono::milliseconds connectTimeout,
                              std::chrono::milliseconds responseTimeout);

} // namespace muhe
