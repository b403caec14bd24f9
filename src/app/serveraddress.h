#pragma once

#include <QString>

namespace muhe {

// "host", "host:port", "[v6 address]" or "[v6 address]:port" split into its host and its port,
// `defaultPort` when none is written. False for an empty host or a port that is not 1 to 65535.
bool splitHostAndPort(const QString& server, quint16 defaultPort, QString* host, quint16* port);

} // namespace muhe
