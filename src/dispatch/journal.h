#pragma once

#include "app/logretention.h"
#include "app/outagelog.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <mutex>

namespace muhe {

// The error-log tag of a journal row that could not be written to the day's file or shown.
inline constexpr auto kJournalErrorTag = "Lv_10000";

enum class JournalKind { Success = 0, Failure = 1, Reminder = 2, Anomaly = 3, Started = 4, Stopped = 5 };

QString journalCaption(JournalKind kind); // 成功 失败 提醒 异常 启动 停止
int journalImageIndex(JournalKind kind);  // 5 8 0 4 9 10

// One row of the event list, as its columns read.
struct JournalRow {
    JournalKind kind = JournalKind::Reminder;
    QString status;   // 状态: caption + "[" + row number + "]"
    QString category; // 类别: 发短信
    QString time;     // 时间
    QString account;  // 账套
    QString number;   // 号码
    QString content;  // 内容
    QString remark;   // 说明
};

// The row that becomes row number `rowNumber` (the count of rows after its insertion).
JournalRow makeJournalRow(JournalKind kind, int rowNumber, const QDateTime& now, const QString& account,
                          const QString& number, const QString& content, const QString& remark);

// The row's line of the daily journal file, tab-separated, ending in CR LF. Control characters
// inside a field are written visibly (a CR LF as \r\n), so that a field can never end the line
// or begin a forged one; the row itself keeps the texts as they are.
QString journalFileLine(const JournalRow& row);

// Turns events into rows and daily file lines, on the thread that raises the event. Whoever shows
// the rows (the window's list, the headless printer) observes it. Rows of all threads are made one
// at a time: the numbers, the file and the observer see them in one order.
class Journal {
public:
    using Observer = std::function<void(const JournalRow&)>;

    // `keepLogDays` ([Other] KeepLogDays): old daily files go now and at the first row of each day.
    explicit Journal(QString appDir, int keepLogDays = 0);

    // Makes the next row, writes its file line under SendSmsLog, then hands it to the observer:
    // a row that is never shown is still in the file. `sysInfoId` only labels an error-log line
    // should making or showing the row fail.
    JournalRow JournalEvent(JournalKind kind, const QString& account, int sysInfoId, const QString& number,
                            const QString& content, const QString& remark);

    // Set before the first event; called with the journal's lock held, so it must not raise
    // events itself.
    void setObserver(Observer observer) { m_observer = std::move(observer); }
    // Told when the day's file can no longer be written (kJournalErrorTag, with the reason; also in the
    // error log) and when it can again. Set before the first event.
    void setFileObserver(OutageLog::Observer observer) { m_fileOutage.setObserver(std::move(observer)); }
    int rowCount() const;

private:
    const QString m_appDir;
    mutable std::mutex m_mutex;
    int m_rowCount = 0;       // guarded by m_mutex
    LogRetention m_retention; // guarded by m_mutex
    Observer m_observer;
    OutageLog m_fileOutage;
};

} // namespace muhe
