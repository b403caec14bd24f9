#pragma once

#include "app/dailylog.h"
#include "dispatch/journal.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace muhe::test {

// A row of the send log written to the day's file as the journal writes it (row number 1, at
// 09:00 of that day). False when the line could not be written.
bool writeJournalRow(const QString& appDir, const QDate& day, JournalKind kind, const QString& account,
                     const QString& number, const QString& content = QStringLiteral("验证码 1234"),
                     const QString& remark = QString());

// Space-separated words, DIR standing for `dir`: argument lists and file names in test tables.
QStringList words(const char* text, const QString& dir = QString());

} // namespace muhe::test
