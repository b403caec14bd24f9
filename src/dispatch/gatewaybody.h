#pragma once

#include "dispatch/gatewayaction.h"

#include <QByteArray>
#include <QString>

namespace muhe {

// The JSON request body of one call: compact, members in the order action, account, password
// and, for a send, mobile, content, extno; all values strings. Pure ASCII: every character above
// 127 and every control character is a \uXXXX escape (upper-case digits) unless it has a short
// escape (\b \t \n \f \r); the slash stays as it is.
QByteArray gatewayRequestBody(GatewayAction action, const QString& account, const QString& password,
                              const QString& mobile, const QString& content, const QString& extno);

} // namespace muhe
