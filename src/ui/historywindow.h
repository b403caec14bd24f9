#pragma once

#include "dispatch/journallog.h"

#include <QDate>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QComboBox;
class QDateEdit;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTableWidget;
class QTimer;

namespace muhe {

class HistoryChart;
class JournalModel;

// 发送记录: the record that outlives the list, read from the daily files of SendSmsLog. A date
// range and an account set; a chart of the messages of each day (成功 and 失败), the totals per
// account set, and the rows of the day picked in the chart, or, while the search box holds a
// text, the rows of the whole range that hold it. The files are read on threads of the window's
// own; a newer question cancels the older one, and closing the window ends them all.
class HistoryWindow : public QWidget {
    Q_OBJECT

public:
    // Rows shown at once; a day of a stuck row has some 43,000.
    static constexpr qsizetype kMaxShownRows = 50000;
    static constexpr qint64 kMaxRangeDays = 3660;

    explicit HistoryWindow(QString appDir, QWidget* parent = nullptr);
    ~HistoryWindow() override;

    // Sets the range and reads it (the current month when the window opens).
    void setRange(const QDate& from, const QDate& to);
    void pickDay(const QDate& day);
    // Writes the rows shown as CSV (UTF-8 with its mark); an error text, or empty.
    QString exportCsv(const QString& path) const;

    // Whether a read is under way.
    bool busy() const;
    const std::vector<DailyCount>& counts() const { return m_counts; }
    const std::vector<JournalRow>& shownRows() const { return m_shownRows; }

Q_SIGNALS:
    // After the counts or the rows of a read are shown.
    void countsShown();
    void rowsShown();

private:
    enum class Kind { Counts, Rows };
    struct Job {
        Kind kind;
        quint64 id;
        std::shared_ptr<std::atomic<bool>> cancel;
        std::thread thread;
    };
    using Apply = std::function<void()>;
    using Work = std::function<Apply(const std::atomic<bool>& cancel)>;

    // The constructor's parts, in the order the widgets are made (which is their order for a
    // screen reader); connectControls() also sets the tab order.
    QHBoxLayout* buildRangeRow();
    void buildChartAndTotals();
    void buildRowsControls();
    void layOut(QHBoxLayout* rangeRow);
    void connectControls();

    void runInBackground(Kind kind, Work work);
    void finishJob(quint64 id);
    void queryCounts();
    void queryRows();
    void showCounts(std::vector<DailyCount> counts, const JournalReadProblems& problems);
    void showRows(std::vector<JournalRow> rows, bool more, const JournalReadProblems& problems);
    void refreshChartAndTotals();
    QString selectedAccount() const;
    void exportFromButton();

    const QString m_appDir;
    quint64 m_nextJobId = 1;
    quint64 m_latest[2] = {0, 0}; // the job of each kind whose result counts
    std::vector<Job> m_jobs;

    QDate m_from;
    QDate m_to;
    QDate m_day;
    std::vector<DailyCount> m_counts;
    std::vector<JournalRow> m_shownRows;
    QString m_countProblems;

    QDateEdit* m_fromEdit = nullptr;
    QDateEdit* m_toEdit = nullptr;
    QComboBox* m_accountBox = nullptr;
    QPushButton* m_queryButton = nullptr;
    HistoryChart* m_chart = nullptr;
    QTableWidget* m_totals = nullptr;
    QLineEdit* m_search = nullptr;
    QTimer* m_searchDelay = nullptr;
    QPushButton* m_exportButton = nullptr;
    QTableView* m_rowsView = nullptr;
    JournalModel* m_rowsModel = nullptr;
    QLabel* m_rowsLabel = nullptr;
    QLabel* m_problemLabel = nullptr;
};

} // namespace muhe
