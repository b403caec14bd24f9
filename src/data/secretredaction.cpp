/*
 * Masks passwords in a text, first by the PWD keyword, then by the secret's own value.
 */
#include "data/secretredaction.h"

#include <QRegularExpression>

namespace muhe {

QString withoutSecret(const QString& text, const QString& secret)
{
    static const auto mask = QStringLiteral("***");
    // The braced form comes first so a semicolon inside braces doesn't end the value:
    // PWD={a;b};UID=x becomes PWD=***;UID=x.
    static const QRegularExpression pwdValue(QStringLiteral("(\\bPWD\\s*=\\s*)(\\{.*?\\}(?=;|$)|[^;]*)"),
                                             QRegularExpression::CaseInsensitiveOption);
    QString result = text;
    result.replace(pwdValue, QStringLiteral("\\1") + mask);
    if (!secret.isEmpty())
        result.replace(secret, mask);
    return result;
}

} // namespace muhe
