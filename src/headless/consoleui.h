#pragma once

#include "dispatch/journal.h"
#include "dispatch/serviceui.h"

#include <QString>

#include <cstdio>
#include <functional>
#include <mutex>

namespace muhe {

class AppContext;
class MainThreadHandOver;

// The headless service's user interface: every journal row goes to the day's file and, as its
// file line, to standard output; changes of the status line, overlay texts and notices go to
// standard error. Rows are made on the thread that reports them, one at a time. No control
// character of a text reaches the terminal raw, and a stream whose reader has gone is no
// longer written.
class ConsoleUi final : public ServiceUi {
public:
    ConsoleUi(const AppContext& context, MainThreadHandOver& handOver, std::FILE* out = stdout,
              std::FILE* err = stderr);

    void journalEvent(JournalKind kind, const QString& number, const QString& content, const QString& remark) override;
    void showAccountAndState() override;
    void showStateAndMarks(const QString& progressMarks) override;
    void showWaitLoading(const QString& text) override;
    void hideWaitLoading() override;
    void showNotice(const QString& text) override;

    // Gets every row after it is made, with the account set it was made for; set before the first.
    using RowObserver = std::function<void(const JournalRow& row, int sysInfoId)>;
    void setRowObserver(RowObserver observer) { m_rowObserver = std::move(observer); }

    // A line of the error log that the person watching should see too (a lost ERP, a gateway
    // back again): on standard output, between the journal rows.
    void printOutageLine(const QString& line);

private:
    // `text` with its control characters made visible, and a line feed.
    void printLine(std::FILE* stream, const QString& text);
    void print(std::FILE* stream, const QString& text);

    const AppContext& m_context;
    MainThreadHandOver& m_handOver;
    Journal m_journal;
    RowObserver m_rowObserver;
    std::FILE* m_out;
    std::FILE* m_err;
    std::mutex m_statusMutex;
    QString m_lastStatus; // guarded by m_statusMutex
    std::mutex m_printMutex;
    bool m_outGone = false; // guarded by m_printMutex
    bool m_errGone = false;
};

} // namespace muhe
