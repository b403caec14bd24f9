#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace muhe {

// SQL Server Browser, which tells on UDP port 1434 where a named instance listens. FreeTDS asks
// it too, but waits 16 s for an answer that does not come, past any login time-out: the programs
// ask it themselves, within the login's time.
namespace sqlbrowser {

inline constexpr quint16 kBrowserPort = 1434;

// The question for one instance (CLNT_UCAST_INST).
QByteArray instanceRequest(const QString& instance);

// The TCP port the Browser's answer (SVR_RESP) gives for `instance`; none when the answer is
// malformed, names another instance or gives no TCP port. The answer is outside bytes: it is
// read only within its stated size and at most kMaxAnswerBytes.
inline constexpr qsizetype kMaxAnswerBytes = 4096;
std::optional<quint16> instanceTcpPort(const QByteArray& answer, const QString& instance);

// Asks the Browser of `host` for the TCP port of `instance`, again every second until `deadline`.
// Throws DatabaseError saying that the Browser did not answer in time, refused, or answered
// without a TCP port for it.
quint16 instancePort(const QString& host, const QString& instance, std::chrono::steady_clock::time_point deadline);

} // namespace sqlbrowser

} // namespace muhe
