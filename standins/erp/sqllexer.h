#pragma once

#include <QList>
#include <QString>

namespace muhe::standin {

// A token of T-SQL text; begin and end are positions in the text.
struct SqlToken {
    enum class Kind { Word, QuotedName, Number, String, NString, Variable, GlobalVariable, Symbol, Space, Comment };

    Kind kind = Kind::Symbol;
    qsizetype begin = 0;
    qsizetype end = 0;

    bool significant() const { return kind != Kind::Space && kind != Kind::Comment; }
};

// Splits T-SQL text into tokens, spaces and comments included, so that the text can be rebuilt.
// Strings ('...', N'...'), quoted names ("...", [...]) and comments that are not closed run to the end.
QList<SqlToken> lexSql(const QString& text);

// The token's text; for Word tokens in lower case when `lower`.
QString tokenText(const QString& text, const SqlToken& token, bool lower = false);

// The name a Word, QuotedName or String token stands for, quotes removed.
QString unquotedName(const QString& text, const SqlToken& token);

// The value of a String or NString token, quotes and doubled quotes removed.
QString stringValue(const QString& text, const SqlToken& token);

} // namespace muhe::standin
