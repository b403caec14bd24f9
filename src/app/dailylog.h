#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace muhe {

inline constexpr auto kSendSmsLogFolder = "SendSmsLog";
inline constexpr auto kErrorLogFolder = "ErrorLog";

// Path of the day's file: <appDir>/<folder>/yyyy-mm-dd.txt
QString dailyLogPath(const QString& appDir, const QString& folder, const QDate& day);

// Appends one line to the day's file of the folder, creating the folder and its parents (0750)
// and the file (0640): the bytes FF FE, then the line as UTF-16 little-endian, unchanged. Lines
// of all threads of the process are serialised, and each goes out in one write, so lines never
// interleave. The file stays open for the next line while its path still names it. A link, a
// FIFO or anything but a regular file in the file's place is refused, never written through.
// Returns false when the line could not be written, and then puts the file and the reason into
// `*failure` when given.
bool appendDailyLine(const QString& appDir, const QString& folder, const QString& line,
                     const QDate& day = QDate::currentDate(), QString* failure = nullptr);

// "[yyyy-mm-dd hh:mm:ss] [tag] [0_a_b] message" CR LF; control characters of the message (a
// driver's multi-line text, an answer from outside) are written visibly, so one entry is one line.
QString errorLogLine(const QDateTime& now, int a, int b, const QString& tag, const QString& message);

// Writes an error-log line to today's file under ErrorLog; when that cannot be done, to standard
// error with the reason. Any thread; never raises.
void WriteErrorLog(const QString& appDir, int a, int b, const QString& tag, const QString& message) noexcept;

} // namespace muhe
