/*
 * Turns dates, times, running times and numbers into fixed text, compares strings without regard
 * to ASCII case, and makes control characters readable. The functions share no state, and the
 * combined date-time forms are built from the plain date and time ones, so a change to either
 * pattern shows in all of them.
 */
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
    // Only exact midnight drops the time: half a second past it differs from QTime(0, 0) and
    // prints as 00:00:00 after the date.
    if (moment.time() == QTime(0, 0))
        return formatDate(moment.date());
    return formatDateTime(moment);
}

QString formatRunTime(std::int64_t elapsedMs)
{
    // A negative running time counts as zero, and part seconds are cut off. For 93784000 ms this
    // gives 93784 s: 1 day with 7384 s left, which is 2 hours, 3 minutes and 4 seconds.
    const std::int64_t seconds = elapsedMs < 0 ? 0 : elapsedMs / 1000;
    const std::int64_t days = seconds / 86400;
    const std::int64_t ofDay = seconds % 86400;
    return QStringLiteral("已运行时间：") + QString::number(days) + QStringLiteral("天") +
           QString::number(ofDay / 3600) + QStringLiteral("小时") + QString::number(ofDay % 3600 / 60) +
           QStringLiteral("分") + QString::number(ofDay % 60) + QStringLiteral("秒");
}

int compareText(QStringView left, QStringView right)
{
    // Folding to upper case puts letters before the underscore: a becomes 65, below 95. Units
    // outside a to z keep their value.
    const auto fold = [](char16_t unit) -> int {
        return unit >= u'a' && unit <= u'z' ? unit - 32 : unit;
    };
    const char16_t* a = left.utf16();
    const char16_t* b = right.utf16();
    // The end is set by the shorter text, so neither pointer runs past its own string.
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
            // Padding keeps two digits for small codes: U+0007 becomes \x07, U+001B becomes \x1B.
            visible.append(QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0')));
        }
    }
    return visible;
}

} // namespace muhe
