#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

namespace muhe {

// The process-wide date and time formats. Numbers and dates never go through the user's
// locale: the version text ends up in web addresses, where "1,4" would be wrong.
QString formatDate(const QDate& date);              // yyyy-mm-dd
QString formatTime(const QTime& time);              // hh:mm:ss
QString formatDateTime(const QDateTime& moment);    // yyyy-mm-dd hh:mm:ss
QString formatJournalTime(const QDateTime& moment); // as above, or the date alone exactly at midnight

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
