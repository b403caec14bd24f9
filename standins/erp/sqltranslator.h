#pragma once

#include "sqllexer.h"

#include <QHash>
#include <QList>
#include <QString>

namespace muhe::standin {

// T-SQL to SQLite, token by token: "SELECT TOP n" becomes "LIMIT n" at the end of its query,
// N'...' becomes '...', @@name becomes tds_global('name'), "dbo." prefixes go, isnull() becomes
// ifnull(), the size (max) of a type becomes (-1). Everything else, spaces and comments included,
// stays as written.
class SqlTranslator {
public:
    SqlTranslator(const QString& text, const QList<SqlToken>& tokens);

    // The SQLite text of tokens [from, to).
    QString run(qsizetype from, qsizetype to);

private:
    qsizetype nextSignificant(qsizetype i, qsizetype to) const;
    bool nextSignificantIs(qsizetype i, qsizetype to, QStringView symbol) const;
    bool isDboPrefix(qsizetype i, qsizetype to) const;
    bool isMaxLength(qsizetype i, qsizetype to) const;
    qsizetype takeTop(qsizetype select, qsizetype to, int depth, QString& out);
    void flushLimit(QString& out, int depth);

    const QString& m_text;
    const QList<SqlToken>& m_tokens;
    QHash<int, QString> m_limits; // by parenthesis depth
};

// The whole text translated.
QString translateToSqlite(const QString& sql);

} // namespace muhe::standin
