#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTime>

#include <cstdint>

namespace muhe {

// The process-wide date and time formats. Numbers and dates never go through the user's
// locale: the version text ends up in web addresses, where "1,4" would be wrong.
QString formatDate(const QDate& date);              // yyyy-mm-dd
QString formatTime(const QTime& time);              // hh:mm:ss
QString formatDateTime(const QDateTime& moment);    // yyyy-mm-dd hh:mm:ss
QString formatJournalTime(const QDateTime& moment); // as above, or the date alone exactly at midnight

// "已运行时间：" + days + "天" + hours + "小时" + minutes + "分" + seconds + "秒" for a running
// time in milliseconds: whole days, then the parts of the rest of the day, without leading zeros.
QString formatRunTime(std::int64_t elapsedMs);

// The list's text comparison: ordinal by UTF-16 code unit, the letters a to z taken as upper
// case. Negative, zero or positive.
int compareText(QStringView left, QStringView right);

// Shortest decimal text that reads back as the same double: 1.4 -> "1.4", 2 -> "2".
QString formatShortestDecimal(double value);
// Fixed notation with one decimal, the pattern "0.0": 1.4 -> "1.4", 2 -> "2.0".
QString formatOneDecimal(double value);

// The text with its control characters (U+0000-U+001F, U+007F-U+009F) made visible: CR, LF and
// TAB as \r \n \t, the others as \x and two upper-case hex digits. Text from outside goes
// through this before it becomes part of a log line or reaches a terminal, so that it can
// neither start a line of its own nor steer the terminal.
QString visibleControlCharacters(const QString& text);

} // namespace muhe
