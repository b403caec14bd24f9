#include "app/formats.h"

#include <QLocale>

#include <algorithm>
#include <tuple>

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

QString formatRunTime(std::int64_t elapsedMs)
{
    const std::int64_t seconds = elapsedMs < 0 ? 0 : elapsedMs / 1000;
    const std::int64_t days = seconds / 86400;
    const std::int64_t ofDay = seconds % 86400;
    return QStringLiteral("已运行时间：") + QString::number(days) + QStringLiteral("天") +
           QString::number(ofDay / 3600) + QStringLiteral("小时") + QString::number(ofDay % 3600 / 60) +
           QStringLiteral("分") + QString::number(ofDay % 60) + QStringLiteral("秒");
}

int compareText(QStringView left, QStringView right)
{
    const auto fold = [](char16_t unit) -> int {
        return unit >= u'a' && unit <= u'z' ? unit - 32 : unit;
    };
    const char16_t* a = left.utf16();
    const char16_t* b = right.utf16();
    const char16_t* const aEnd = a + std::min(left.size(), right.size());
    // Equal runs are skipped at full speed; only where the units differ does folding decide.
    while (true) {
        std::tie(a, b) = std::mismatch(a, aEnd, b);
        if (a == aEnd)
            break;
        const int difference = fold(*a) - fold(*b);
        if (difference != 0)
            return difference;
        ++a;
        ++b;
    }
    return left.size() < right.size() ? -1 : (left.size() > right.size() ? 1 : 0);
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
