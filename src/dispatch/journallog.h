#pragma once

#include "dispatch/journal.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace muhe {

// A journal line of a daily file under SendSmsLog, cut into its seven fields (views into the
// line). `kind` is known when the status starts with one of the six captions.
struct JournalLineView {
    std::optional<JournalKind> kind;
    QStringView status, category, time, account, number, content, remark;
};

// Nothing when the line is not a journal line (seven tab-separated fields, each after its label).
std::optional<JournalLineView> parseJournalLine(QStringView line);
JournalRow toJournalRow(const JournalLineView& line);

// 成功 and 失败 rows of one account set on one day.
struct DailyCount {
    QDate day;
    QString account;
    qint64 success = 0;
    qint64 failure = 0;
};

// Lines that could not be taken in: not journal lines, files that could not be read whole.
struct JournalReadProblems {
    qint64 unreadableLines = 0;
    QStringList files; // a person's text per file that was not read whole
};

// Reads the day files of SendSmsLog under the application folder. Every file goes through
// readDailyFile: bounded, regular files only. A `cancel` flag set from another thread ends a
// read early (the result is then partial).
class JournalLog {
public:
    explicit JournalLog(QString appDir);

    QString dayFile(const QDate& day) const;

    // The counts of each day in [from, to] and account set with at least one 成功 or 失败 row,
    // by date, then by account set in the order of first appearance that day.
    std::vector<DailyCount> countRows(const QDate& from, const QDate& to, JournalReadProblems* problems = nullptr,
                                      const std::atomic<bool>* cancel = nullptr) const;
    // The counts of one day (the same as countRows(day, day)).
    std::vector<DailyCount> countDay(const QDate& day, JournalReadProblems* problems = nullptr) const;

    // The rows of the days in [from, to], oldest first, that `keep` accepts, at most `limit` of them
    // (`*more` is set when there were more).
    using Filter = std::function<bool(const JournalLineView&)>;
    std::vector<JournalRow> rows(const QDate& from, const QDate& to, const Filter& keep, qsizetype limit,
                                 bool* more = nullptr, JournalReadProblems* problems = nullptr,
                                 const std::atomic<bool>* cancel = nullptr) const;

private:
    // Calls `onRow` with each journal line of the day's file until it returns false (then false);
    // lines that are not journal lines and files not read whole go to `problems`.
    bool forEachRow(const QDate& day, JournalReadProblems* problems,
                    const std::function<bool(const JournalLineView&)>& onRow) const;

    QString m_appDir;
};

// Rows whose account set is `account` (all when empty) and whose number, content, account set or
// remark holds `text` (ignoring case; all when empty).
JournalLog::Filter journalRowFilter(const QString& account, const QString& text);

// The rows as CSV for spreadsheet programs: a header of the column names, a row per line,
// fields quoted where they must be, CR LF line ends. UTF-8 with its mark when `withMark`.
QByteArray journalRowsCsv(const std::vector<JournalRow>& rows, bool withMark);
// One CSV field, quoted when it holds a comma, a quote or a line end.
QString csvField(const QString& text);

} // namespace muhe
