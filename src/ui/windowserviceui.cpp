/*
 * Takes journal rows and panel texts from whichever thread raises them, parks them under
 * m_pendingMutex and leaves it to two paced triggers to carry them to the window. Callers on the
 * window's own thread deliver at once instead of asking for a paced turn. The overlay and notice
 * calls go through the hand-over and flush both queues first, so the user sees events in the order
 * they were raised.
 */
#include "ui/windowserviceui.h"

#include "app/appcontext.h"
#include "app/dailylog.h"
#include "app/mainthreadhandover.h"
#include "data/config/localconfig.h"
#include "dispatch/statustexts.h"
#include "ui/journalmodel.h"
#include "ui/mainwindow.h"
#include "ui/messagebox.h"

#include <QThread>

#include <exception>
#include <vector>

namespace muhe {

namespace {

bool onThreadOf(const QObject& object)
{
    return QThread::currentThread() == object.thread();
}

} // namespace

WindowServiceUi::WindowServiceUi(const AppContext& context, MainThreadHandOver& handOver, MainWindow& window)
    : m_context(context)
    , m_handOver(handOver)
    , m_window(window)
    , m_listCapacity(static_cast<size_t>(window.journalModel().capacity()))
    , m_journal(context.AppDir, readKeepLogDays(context.AppDir))
    , m_rowTrigger(&window, kRowPace, [this] { showPendingRows(); })
    , m_panelTrigger(&window, kStatusPace, [this] { showPendingPanels(); })
{
    // The observer only queues the row and touches no widget, because it may run on a worker
    // thread; journalEvent() asks for the delivery afterwards.
    m_journal.setObserver([this](const JournalRow& row) {
        std::lock_guard lock(m_pendingMutex);
        m_pendingRows.push_back(row);
        // A main thread that falls behind gets no more rows than its list keeps.
        if (m_pendingRows.size() > m_listCapacity)
            m_pendingRows.pop_front();
    });
}

void WindowServiceUi::journalEvent(JournalKind kind, const QString& number, const QString& content,
                                   const QString& remark)
{
    m_journal.JournalEvent(kind, m_context.CurAccountName, m_context.CurSysInfoId, number, content, remark);
    if (onThreadOf(m_window))
        m_rowTrigger.deliverNow();
    else
        m_rowTrigger.request();
}

void WindowServiceUi::showAccountAndState()
{
    setPanels(accountPanelText(m_context), statePanelText(m_context));
}

void WindowServiceUi::showStateAndMarks(const QString& progressMarks)
{
    setPanels(std::nullopt, statePanelText(m_context, progressMarks));
}

void WindowServiceUi::setPanels(std::optional<QString> account, QString state)
{
    // The texts of the moment of the call; a later call replaces those not yet shown.
    {
        // Without an account text, one that is still waiting stays queued: a progress update
        // straight after showAccountAndState() replaces the state text but does not lose the
        // account text.
        std::lock_guard lock(m_pendingMutex);
        if (account)
            m_pendingAccount = std::move(account);
        m_pendingState = std::move(state);
    }
    if (onThreadOf(m_window))
        m_panelTrigger.deliverNow();
    else
        m_panelTrigger.request();
}

void WindowServiceUi::showWaitLoading(const QString& text)
{
    // Capturing `text` by reference works because the hand-over returns only when the task has run
    // or been dropped.
    m_handOver.run([&] {
        showPending();
        m_window.showWaitLoading(text);
    });
}

void WindowServiceUi::hideWaitLoading()
{
    m_handOver.run([this] {
        showPending();
        m_window.hideWaitLoading();
    });
}

void WindowServiceUi::showNotice(const QString& text)
{
    m_handOver.run([&] {
        showPending();
        MessageBox::information(&m_window, text);
    });
}

void WindowServiceUi::showPending()
{
    m_rowTrigger.deliverNow();
    m_panelTrigger.deliverNow();
}

void WindowServiceUi::showPendingRows()
{
    std::vector<JournalRow> rows;
    {
        // The rows are moved out under the lock and shown without it, so a worker adding a row
        // waits for the move at most, not for the list's layout.
        std::lock_guard lock(m_pendingMutex);
        rows.assign(std::make_move_iterator(m_pendingRows.begin()), std::make_move_iterator(m_pendingRows.end()));
        m_pendingRows.clear();
    }
    if (rows.empty())
        return;
    // A failure to show rows is logged here and does not travel on into the trigger that called.
    try {
        m_window.addJournalRows(rows);
    } catch (const std::exception& error) {
        // The rows are in the day's file already; the list misses them.
        WriteErrorLog(m_context.AppDir, m_context.CurSysInfoId, -1, QString::fromLatin1(kJournalErrorTag),
                      QString::fromUtf8(error.what()));
    }
}

void WindowServiceUi::showPendingPanels()
{
    std::optional<QString> account;
    std::optional<QString> state;
    {
        // Swapping with empty optionals takes the texts and clears the queue in one step, so each
        // text is shown once and a newer one can queue meanwhile.
        std::lock_guard lock(m_pendingMutex);
        account.swap(m_pendingAccount);
        state.swap(m_pendingState);
    }
    if (account)
        m_window.setAccountPanel(*account);
    if (state)
        m_window.setStatePanel(*state);
}

} // namespace muhe
