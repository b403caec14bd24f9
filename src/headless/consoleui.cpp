#include "headless/consoleui.h"

#include "app/appcontext.h"
#include "app/formats.h"
#include "app/mainthreadhandover.h"
#include "data/config/localconfig.h"
#include "dispatch/statustexts.h"

namespace muhe {

ConsoleUi::ConsoleUi(const AppContext& context, MainThreadHandOver& handOver, std::FILE* out, std::FILE* err)
    : m_context(context)
    , m_handOver(handOver)
    , m_journal(context.AppDir, readKeepLogDays(context.AppDir))
    , m_out(out)
    , m_err(err)
{
    // Printed under the journal's lock, so the lines of several threads keep the rows' order.
    m_journal.setObserver([this](const JournalRow& row) { print(m_out, journalFileLine(row)); });
    // Rows that the day's file does not take are still printed; standard error says why.
    m_journal.setFileObserver([this](const OutageLog::Subject&, const QString& line) { printLine(m_err, line); });
}

void ConsoleUi::printOutageLine(const QString& line)
{
    printLine(m_out, line);
}

void ConsoleUi::journalEvent(JournalKind kind, const QString& number, const QString& content, const QString& remark)
{
    // Made on the calling thread: a console has no list to keep on the main thread, and waking it
    // for every row would cost more than the row.
    const int sysInfoId = m_context.CurSysInfoId;
    const JournalRow row = m_journal.JournalEvent(kind, m_context.CurAccountName, sysInfoId, number, content, remark);
    if (m_rowObserver)
        m_rowObserver(row, sysInfoId);
}

void ConsoleUi::showAccountAndState()
{
    // Only changes of the state go out: the account set changes with every polling step. Looked
    // at on the calling thread, as waking the main thread at every step would cost more than the
    // line; the lock keeps the lines of two threads in the order of their changes.
    // An account set skipped for another instance is a change worth a line too, as is its end.
    std::lock_guard lock(m_statusMutex);
    const QString account = accountPanelText(m_context);
    const QString status = statePanelText(m_context);
    const QString shown = m_context.CurAccountBusy ? account + QLatin1Char(' ') + status : status;
    if (shown == m_lastStatus)
        return;
    m_lastStatus = shown;
    printLine(m_err, QStringLiteral("# ") + account + QLatin1Char(' ') + status);
}

void ConsoleUi::showStateAndMarks(const QString&)
{
    // The moving marks say only that the worker is alive; a console does not need them.
}

void ConsoleUi::showWaitLoading(const QString& text)
{
    m_handOver.run([&] { printLine(m_err, QStringLiteral("# ") + text); });
}

void ConsoleUi::hideWaitLoading() {}

void ConsoleUi::showNotice(const QString& text)
{
    m_handOver.run([&] { printLine(m_err, QStringLiteral("提示：") + text); });
}

void ConsoleUi::printLine(std::FILE* stream, const QString& text)
{
    print(stream, visibleControlCharacters(text) + QLatin1Char('\n'));
}

void ConsoleUi::print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::lock_guard lock(m_printMutex);
    bool& gone = stream == m_out ? m_outGone : m_errGone;
    if (gone)
        return;
    // A reader that went away (`| head -n 1`) ends the printing, not the service: the journal
    // files go on. SIGPIPE is ignored by the program, so the write fails with EPIPE instead.
    const bool written = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream) ==
                         static_cast<size_t>(bytes.size());
    if (std::fflush(stream) != 0 || !written)
        gone = true;
}

} // namespace muhe
