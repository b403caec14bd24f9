/*
 * Cuts T-SQL text into tokens that cover it without gaps, and turns single tokens back into text.
 * lexSql() moves one index from left to right, picks the kind from the current and the next
 * character, and ends the token where the index stops. Tokens hold positions only, so the helpers
 * must be given the same text that was lexed.
 */
#include "sqllexer.h"

namespace muhe::standin {

namespace {

// '#' may start a word because T-SQL names temporary tables that way (#t).
bool isWordStart(QChar c)
{
    return c.isLetter() || c == u'_' || c == u'#';
}

bool isWordPart(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'#' || c == u'$' || c == u'@';
}

// Position after a run that ends with `close`, where a doubled `close` stands for itself.
qsizetype skipQuoted(const QString& text, qsizetype from, QChar close)
{
    qsizetype i = from;
    while (i < text.size()) {
        if (text[i] == close) {
            // In 'it''s' the scan starts at 1, finds the pair at 3 and 4, goes on at 5 and returns
            // 7, just past the closing quote.
            if (i + 1 < text.size() && text[i + 1] == close) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return text.size();
}

} // namespace

QList<SqlToken> lexSql(const QString& text)
{
    using Kind = SqlToken::Kind;
    QList<SqlToken> tokens;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        // At the end of the text `next` is a null character, so the two-character tests below fail
        // without a bounds check.
        const QChar next = i + 1 < n ? text[i + 1] : QChar();
        SqlToken token;
        token.begin = i;
        if (c.isSpace()) {
            token.kind = Kind::Space;
            while (i < n && text[i].isSpace())
                ++i;
        } else if (c == u'-' && next == u'-') {
            // The line feed stays outside the comment and starts a Space token.
            token.kind = Kind::Comment;
            while (i < n && text[i] != u'\n')
                ++i;
        } else if (c == u'/' && next == u'*') {
            token.kind = Kind::Comment;
            const qsizetype close = text.indexOf(QStringLiteral("*/"), i + 2);
            i = close < 0 ? n : close + 2;
        } else if ((c == u'N' || c == u'n') && next == u'\'') {
            // This test must come before the one for words, or the N would become a word and the
            // quote a separate String.
            token.kind = Kind::NString;
            i = skipQuoted(text, i + 2, u'\'');
        } else if (c == u'\'') {
            token.kind = Kind::String;
            i = skipQuoted(text, i + 1, u'\'');
        } else if (c == u'"') {
            token.kind = Kind::QuotedName;
            i = skipQuoted(text, i + 1, u'"');
        } else if (c == u'[') {
            token.kind = Kind::QuotedName;
            i = skipQuoted(text, i + 1, u']');
        } else if (c == u'@') {
            token.kind = next == u'@' ? Kind::GlobalVariable : Kind::Variable;
            i += next == u'@' ? 2 : 1;
            while (i < n && isWordPart(text[i]))
                ++i;
        } else if (c.isDigit() || (c == u'.' && next.isDigit())) {
            token.kind = Kind::Number;
            // Hexadecimal constants such as 0x1F are one token; the run takes letters as well as
            // digits.
            if (c == u'0' && (next == u'x' || next == u'X')) {
                i += 2;
                while (i < n && text[i].isLetterOrNumber())
                    ++i;
            } else {
                while (i < n && (text[i].isDigit() || text[i] == u'.'))
                    ++i;
                if (i < n && (text[i] == u'e' || text[i] == u'E')) {
                    // The exponent belongs to the number only if a digit follows. "1e-5" is one
                    // token, while "1em" gives the number 1 and the word em.
                    qsizetype j = i + 1;
                    if (j < n && (text[j] == u'+' || text[j] == u'-'))
                        ++j;
                    if (j < n && text[j].isDigit()) {
                        i = j;
                        while (i < n && text[i].isDigit())
                            ++i;
                    }
                }
            }
        } else if (isWordStart(c)) {
            token.kind = Kind::Word;
            while (i < n && isWordPart(text[i]))
                ++i;
        } else {
            token.kind = Kind::Symbol;
            // Symbols are one character long, so "<=" comes out as two tokens.
            ++i;
        }
        token.end = i;
        tokens.append(token);
    }
    return tokens;
}

QString tokenText(const QString& text, const SqlToken& token, bool lower)
{
    const QString t = text.mid(token.begin, token.end - token.begin);
    // Strings and quoted names keep their case even with `lower`, since their content must not
    // change.
    return lower && token.kind == SqlToken::Kind::Word ? t.toLower() : t;
}

QString unquotedName(const QString& text, const SqlToken& token)
{
    const QString t = tokenText(text, token);
    switch (token.kind) {
    case SqlToken::Kind::QuotedName:
        // An unclosed name loses just its opening bracket: "[a]]b]" gives "a]b", and "[ab" gives
        // "ab".
        if (t.startsWith(u'['))
            return t.mid(1, t.endsWith(u']') ? t.size() - 2 : t.size() - 1)
                .replace(QStringLiteral("]]"), QStringLiteral("]"));
        // A lone quote is both the first and the last character; the size test keeps it from being
        // counted twice.
        return t.mid(1, t.endsWith(u'"') && t.size() > 1 ? t.size() - 2 : t.size() - 1)
            .replace(QStringLiteral("\"\""), QStringLiteral("\""));
    case SqlToken::Kind::String:
    case SqlToken::Kind::NString:
        return stringValue(text, token);
    default:
        return t;
    }
}

QString stringValue(const QString& text, const SqlToken& token)
{
    QString t = tokenText(text, token);
    // The N goes first so that the quote is at the start for the next test.
    if (token.kind == SqlToken::Kind::NString)
        t.remove(0, 1);
    if (t.startsWith(u'\''))
        t.remove(0, 1);
    if (t.endsWith(u'\''))
        t.chop(1);
    // Doubled quotes are joined after the outer ones are gone: 'it''s' becomes it's.
    return t.replace(QStringLiteral("''"), QStringLiteral("'"));
}

} // namespace muhe::standin
