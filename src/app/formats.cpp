#include "app/formats.h"

#include <QLocale>

#include <algorithm>

namespace muhe {

QString formatDate(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString formatTime(const QTime& time)
{
    return time.toString(QStringLiteral("HH:mm:ss"));
}

QString formatDateTime(const QDateTime& moment)
{
    return formatDate(moment.date()) + QLatin1Char(' ') + formatTime(moment.time());
}

QString formatJournalTime(const QDateTime& moment)
{
    if (moment.time() == QTime(0, 0))
        return formatDate(moment.date());
    return formatDateTime(moment);
}

QString formatShortestDecimal(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString formatOneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

QString visibleControlCharacters(const QString& text)
{
    const auto isControl = [](QChar c) {
        return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F);
    };
    if (std::none_of(text.cbegin(), text.cend(), isControl))
        return text;
    QString visible;
    visible.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (!isControl(c)) {
            visible.append(c);
        } else if (c == QLatin1Char('\r')) {
            visible.append(QLatin1String("\\r"));
        } else if (c == QLatin1Char('\n')) {
            visible.append(QLatin1String("\\n"));
        } else if (c == QLatin1Char('\t')) {
            visible.append(QLatin1String("\\t"));
        } else {
            visible.append(QLatin1String("\\x"));
            visible.append(QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0')));
        }
    }
    return visible;
}

} // namespace muhe
