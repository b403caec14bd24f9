#pragma once

#include <QString>

namespace muhe::standin {

// "what: <the text of errno>".
QString systemError(const char* what);

// A listening TCP socket on 127.0.0.1 (port 0: a free one), close-on-exec. Returns the
// descriptor and the port it got, or -1 with `error` set.
int listenOnLoopback(quint16 port, quint16* boundPort, QString* error);

} // namespace muhe::standin
