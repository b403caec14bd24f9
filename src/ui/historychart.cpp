/*
 * Draws one stacked bar per day, successes below failures, and lets the user choose a day with the
 * mouse or the arrow keys. setDays and setCurrentDay store their value and request a repaint;
 * paintEvent works out the scale from m_days each time. Clicks find their day through dayAt, keys
 * through the index of the current day, and both end in pick, which emits dayPicked. The chosen
 * day is kept as a date, not an index, so it stays valid when the list of days is replaced. Days
 * are drawn in the order given, without sorting.
 */
#include "ui/historychart.h"

#include "app/formats.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace muhe {

namespace {

// The colours keep their meaning on a light and on a dark palette.
QColor successColour(bool dark)
{
    return dark ? QColor(0x5c, 0xb8, 0x5c) : QColor(0x2e, 0x8b, 0x2e);
}

QColor failureColour(bool dark)
{
    return dark ? QColor(0xff, 0x6b, 0x6b) : QColor(0xd0, 0x20, 0x20);
}

// A round top for the axis: 1, 2 or 5 times a power of ten, at least `value`.
qint64 niceCeiling(qint64 value)
{
    // The candidates rise 1, 2, 5, 10, 20, 50, 100, 200, so the first that fits is the smallest:
    // 137 gives 200. The result is at least 1, even for 0.
    qint64 step = 1;
    while (true) {
        for (const qint64 factor : {1, 2, 5}) {
            if (step * factor >= value)
                return step * factor;
        }
        step *= 10;
    }
}

} // namespace

HistoryChart::HistoryChart(QWidget* parent)
    : QWidget(parent)
{
    // Lets Tab and a click give the chart the focus; without it the arrow keys would not reach
    // keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("每日发送图表"));
}

void HistoryChart::setDays(std::vector<Day> days)
{
    m_days = std::move(days);
    update();
}

// Emits nothing, so a receiver of dayPicked may call it without starting a loop.
void HistoryChart::setCurrentDay(const QDate& day)
{
    m_current = day;
    update();
}

QSize HistoryChart::sizeHint() const
{
    return {760, 220};
}

QSize HistoryChart::minimumSizeHint() const
{
    return {300, 140};
}

// Shared by drawing and hit-testing, so a click meets the bar that is seen. The margins hold seven
// digits on the left, the legend above, and two text lines below: the dates and the summary of the
// chosen day.
QRect HistoryChart::plotArea() const
{
    const QFontMetrics metrics(font());
    const int left = metrics.horizontalAdvance(QStringLiteral("0000000")) + 8;
    const int bottom = metrics.height() * 2 + 6;
    const int top = metrics.height() + 8;
    return rect().adjusted(left, top, -12, -bottom);
}

// Gives -1 beside the plot or without days. The height of the point does not count, so a click on
// a date label picks its day too. With 7 days on 700 px, a point 250 px from the left edge gives
// 250 / 100, index 2.
int HistoryChart::dayAt(const QPoint& point) const
{
    const QRect area = plotArea();
    if (m_days.empty() || point.x() < area.left() || point.x() > area.right())
        return -1;
    const double width = double(area.width()) / double(m_days.size());
    return std::clamp(int((point.x() - area.left()) / width), 0, int(m_days.size()) - 1);
}

void HistoryChart::pick(int index)
{
    if (index < 0 || index >= int(m_days.size()))
        return;
    // Set before the signal, so receivers find the new day in place. Picking the same day again
    // emits again.
    setCurrentDay(m_days[size_t(index)].day);
    Q_EMIT dayPicked(m_current);
}

void HistoryChart::mousePressEvent(QMouseEvent* event)
{
    pick(dayAt(event->position().toPoint()));
}

void HistoryChart::keyPressEvent(QKeyEvent* event)
{
    const auto current =
        std::find_if(m_days.begin(), m_days.end(), [this](const Day& d) { return d.day == m_current; });
    // -1 when the current day is not in the list: Left then starts at the last day, Right at the
    // first. At the ends the index stays put. With an empty list the index handed on is -1 or 0,
    // and pick rejects both.
    const int index = current == m_days.end() ? -1 : int(current - m_days.begin());
    switch (event->key()) {
    case Qt::Key_Left:
        pick(index < 0 ? int(m_days.size()) - 1 : std::max(0, index - 1));
        return;
    case Qt::Key_Right:
        pick(index < 0 ? 0 : std::min(int(m_days.size()) - 1, index + 1));
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void HistoryChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& colours = palette();
    const bool dark = colours.color(QPalette::Base).lightness() < 128;
    painter.fillRect(rect(), colours.color(QPalette::Base));
    const QRect area = plotArea();
    const QFontMetrics metrics(font());

    // The bars are stacked, so the scale follows the sum: 130 successes and 7 failures count as
    // 137.
    qint64 highest = 0;
    for (const Day& day : m_days)
        highest = std::max(highest, day.success + day.failure);
    const qint64 top = niceCeiling(std::max<qint64>(highest, 1));

    // Axis with three lines across: 0, half, top.
    painter.setPen(colours.color(QPalette::Mid));
    for (int i = 0; i <= 2; ++i) {
        const int y = area.bottom() - area.height() * i / 2;
        painter.drawLine(area.left(), y, area.right(), y);
        painter.setPen(colours.color(QPalette::Text));
        const QString label = QString::number(top * i / 2);
        painter.drawText(QRect(0, y - metrics.height() / 2, area.left() - 6, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, label);
        // Back to the line colour for the next pass, since the label changed the pen.
        painter.setPen(colours.color(QPalette::Mid));
    }

    // Legend at the top right.
    const QString successText = QStringLiteral("成功"), failureText = QStringLiteral("失败");
    // 40 is the legend's width besides its texts: 14 for each of the two squares with its gap, 12
    // between the entries. The legend thus ends at the plot's right edge.
    int x = area.right() - metrics.horizontalAdvance(successText + failureText) - 40;
    for (const auto& [text, colour] :
         {std::pair{successText, successColour(dark)}, std::pair{failureText, failureColour(dark)}}) {
        painter.fillRect(QRect(x, 4, 10, 10), colour);
        painter.setPen(colours.color(QPalette::Text));
        painter.drawText(QPoint(x + 14, 4 + metrics.ascent() - 1), text);
        x += 14 + metrics.horizontalAdvance(text) + 12;
    }

    // Must come before the slot width, which divides by the number of days. Axis and legend are
    // already drawn by then.
    if (m_days.empty()) {
        painter.setPen(colours.color(QPalette::PlaceholderText));
        painter.drawText(area, Qt::AlignCenter, QStringLiteral("所选日期内没有发送记录"));
        return;
    }

    const double slot = double(area.width()) / double(m_days.size());
    // At least one pixel, so bars do not vanish when many days share the width.
    const double barWidth = std::max(1.0, slot * 0.7);
    // Date labels where there is room: every n-th day.
    const int labelWidth = metrics.horizontalAdvance(QStringLiteral("00-00")) + 6;
    // With labels 40 px wide and slots of 15 px, 40 / 15 rounds up to 3: every third day gets its
    // date and neighbours do not overlap.
    const int every = std::max(1, int(std::ceil(labelWidth / slot)));
    for (size_t i = 0; i < m_days.size(); ++i) {
        const Day& day = m_days[i];
        const double left = area.left() + slot * double(i) + (slot - barWidth) / 2;
        // With a plot 150 px high and a top of 200, 120 successes are 90 px high and 20 failures
        // 15 px.
        const auto heightOf = [&](qint64 count) {
            return double(area.height()) * double(count) / double(top);
        };
        const double successHeight = heightOf(day.success);
        const double failureHeight = heightOf(day.failure);
        // Painted before the bars, which would otherwise be covered. A factor below 100 makes
        // lighter() darken, which keeps the band subdued on a dark palette.
        if (day.day == m_current)
            painter.fillRect(QRectF(area.left() + slot * double(i), area.top(), slot, area.height()),
                             colours.color(QPalette::Highlight).lighter(dark ? 60 : 170));
        painter.fillRect(QRectF(left, area.bottom() - successHeight, barWidth, successHeight), successColour(dark));
        // Starts where the success bar ends, so the two heights add up to the day's total.
        painter.fillRect(QRectF(left, area.bottom() - successHeight - failureHeight, barWidth, failureHeight),
                         failureColour(dark));
        if (int(i) % every == 0) {
            painter.setPen(colours.color(QPalette::Text));
            const QRectF labelBox(area.left() + slot * double(i) + slot / 2 - labelWidth / 2.0, area.bottom() + 3,
                                  labelWidth, metrics.height());
            painter.drawText(labelBox, Qt::AlignCenter, day.day.toString(QStringLiteral("MM-dd")));
        }
    }
    if (m_current.isValid()) {
        const auto it = std::find_if(m_days.begin(), m_days.end(), [this](const Day& d) { return d.day == m_current; });
        // A chosen date that is not among the days gets no summary line.
        if (it != m_days.end()) {
            painter.setPen(colours.color(QPalette::Text));
            painter.drawText(QRect(area.left(), area.bottom() + 3 + metrics.height(), area.width(), metrics.height()),
                             Qt::AlignCenter,
                             QStringLiteral("%1：成功 %2 条，失败 %3 条")
                                 .arg(formatDate(it->day))
                                 .arg(it->success)
                                 .arg(it->failure));
        }
    }
}

} // namespace muhe
