#pragma once

#include <QString>

namespace muhe::standin {

// "what: <the text of errno>".
QString systemError(const char* what);

// Whether `address` is an IPv4 address of the loopback network 127.0.0.0/8 ("127.0.0.5").
bool isLoopbackAddress(const QString& address);

// A listening TCP socket on 127.0.0.1, or on another address of 127.0.0.0/8 (port 0: a free one),
// close-on-exec. Returns the descriptor and the port it got, or -1 with `error` set (errno then
// tells why, EADDRINUSE for a port that is taken).
int listenOnLoopback(quint16 port, quint16* boundPort, QString* error,
                     const QString& address = QStringLiteral("127.0.0.1"));

} // namespace muhe::standin
