/*
 * Helpers that put a single send-log row into a day's file and split test tables into word lists.
 */
#include "journalfiles.h"

namespace muhe::test {

bool writeJournalRow(const QString& appDir, const QDate& day, JournalKind kind, const QString& account,
                     const QString& number, const QString& content, const QString& remark)
{
    const JournalRow row = makeJournalRow(kind, 1, QDateTime(day, QTime(9, 0)), account, number, content, remark);
    return appendDailyLine(appDir, QString::fromLatin1(kSendSmsLogFolder), journalFileLine(row), day);
}

QStringList words(const char* text, const QString& dir)
{
    QStringList list = QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Replaced after splitting, so a folder with spaces stays one word. With dir "/t/a b", "-c
    // DIR/x" gives "-c" and "/t/a b/x".
    list.replaceInStrings(QStringLiteral("DIR"), dir);
    return list;
}

} // namespace muhe::test
