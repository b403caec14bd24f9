#pragma once

#include <QDate>
#include <QWidget>

#include <vector>

namespace muhe {

// The messages of each day of a range as bars: 成功 at the bottom, 失败 stacked on top. A click
// on a bar (or Left/Right on the keyboard) picks that day.
class HistoryChart : public QWidget {
    Q_OBJECT

public:
    struct Day {
        QDate day;
        qint64 success = 0;
        qint64 failure = 0;
    };

    explicit HistoryChart(QWidget* parent = nullptr);

    // One entry per day of the range, in order.
    void setDays(std::vector<Day> days);
    const std::vector<Day>& days() const { return m_days; }
    void setCurrentDay(const QDate& day);
    QDate currentDay() const { return m_current; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void dayPicked(const QDate& day);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRect plotArea() const;
    int dayAt(const QPoint& point) const;
    void pick(int index);

    std::vector<Day> m_days;
    QDate m_current;
};

} // namespace muhe
