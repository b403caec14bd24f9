#include "app/formats.h"

#include <QLocale>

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

} // namespace muhe
