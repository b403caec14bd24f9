/*
 * Masks passwords in two passes: first the values of the connection string keywords, then each
 * occurrence of the given secret that stands between matching marks. The second pass works on the
 * result of the first.
 */
#include "data/connections/secretredaction.h"

#include <QRegularExpression>

namespace muhe {

namespace {

const auto kMask = QStringLiteral("***");

// The closing mark of each opening mark that may enclose a quoted value.
QChar closingMark(QChar opening)
{
    switch (opening.unicode()) {
    case u'\'':
    case u'"':
    case u'`':
        return opening;
    case u'(':
        return QLatin1Char(')');
    case u'[':
        return QLatin1Char(']');
    case u'{':
        return QLatin1Char('}');
    case u'<':
        return QLatin1Char('>');
    case u'‘':
        return QChar(u'’');
    case u'“':
        return QChar(u'”');
    case u'「':
        return QChar(u'」');
    case u'『':
        return QChar(u'』');
    default:
        // A null character says that the mark opens nothing.
        return QChar();
    }
}

// `secret` wherever `text` encloses it whole in a pair of quotes or brackets.
QString withoutQuotedSecret(const QString& text, const QString& secret)
{
    QString result;
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(secret); at >= 0; at = text.indexOf(secret, at + 1)) {
        const qsizetype end = at + secret.size();
        // An occurrence needs a character on both sides and must not overlap one already masked.
        // The search advances by one character, so overlapping candidates are examined too.
        if (at < from || at == 0 || end >= text.size())
            continue;
        const QChar closing = closingMark(text.at(at - 1));
        if (closing.isNull() || text.at(end) != closing)
            continue;
        // The marks stay: with the secret abc, "login 'abc' of abc" becomes "login '***' of abc".
        result += QStringView(text).sliced(from, at - from);
        result += kMask;
        from = end;
    }
    result += QStringView(text).sliced(from);
    return result;
}

} // namespace

QString withoutSecret(const QString& text, const QString& secret)
{
    // The braced form is tried first, as its value may contain semicolons: "PWD={a;b};Database=x"
    // becomes "PWD=***;Database=x". An unbraced value runs to the next semicolon or the end of the
    // text.
    static const QRegularExpression pwdValue(QStringLiteral("(\\b(?:PWD|Password)\\s*=\\s*)(\\{.*?\\}(?=;|$)|[^;]*)"),
                                             QRegularExpression::CaseInsensitiveOption);
    QString result = text;
    result.replace(pwdValue, QStringLiteral("\\1") + kMask);
    return secret.isEmpty() ? result : withoutQuotedSecret(result, secret);
}

} // namespace muhe
