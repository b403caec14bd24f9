#pragma once

#include <QString>

#include <functional>

namespace muhe::test {

// An address of 127.0.0.0/8 for a server that must listen on a fixed port (SQL Server's 1433, its
// Browser's 1434), so that a login can name the server without a port. Other checkouts of the
// project run their tests on this machine at the same time: the candidates come from the process
// id and a counter, and one whose port is taken is passed over.
//
// Calls `start` with candidate addresses until it returns true, and returns that address; `start`
// returns false with errno EADDRINUSE for a taken port (any other failure ends the search). An
// empty address when no candidate served.
QString startOnOwnLoopbackAddress(const std::function<bool(const QString& address)>& start);

// The n-th candidate of this process (never 127.0.0.x, which other tests use with free ports).
QString ownLoopbackAddress(int n);

} // namespace muhe::test
