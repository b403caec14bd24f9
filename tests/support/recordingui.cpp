/*
 * Stands in for the program's user interface and turns the calls made to it into lists a test can
 * read. A call passes through the call hook first, then appends its record under m_mutex, and then
 * wakes waiters through m_changed. The getters take the same mutex and return copies, so a test
 * thread may read while workers go on recording. Hooks and wait conditions run with the mutex
 * released, because std::mutex is not recursive and they may call the getters.
 */
#include "recordingui.h"

#include "app/appcontext.h"
#include "dispatch/statustexts.h"

#include <chrono>

namespace muhe::test {

// The context is kept by reference and the journal by pointer, so both must outlive this object. A
// null journal is allowed: journalEvent then builds the rows itself.
RecordingUi::RecordingUi(const AppContext& context, Journal* journal)
    : m_context(context)
    , m_journal(journal)
{}

void RecordingUi::journalEvent(JournalKind kind, const QString& number, const QString& content, const QString& remark)
{
    callHook(QStringLiteral("journalEvent"));
    std::function<void(const JournalRow&)> hook;
    JournalRow row;
    {
        // One lock spans making the row and appending it, so rows from several threads stay in the
        // order they were made. Without a journal the row's number comes from the list: with two
        // rows held, the next one gets 3.
        std::lock_guard lock(m_mutex);
        const QString account = m_context.CurAccountName.get();
        if (m_journal)
            row = m_journal->JournalEvent(kind, account, m_context.CurSysInfoId, number, content, remark);
        else
            row = makeJournalRow(kind, int(m_rows.size()) + 1, QDateTime::currentDateTime(), account, number, content,
                                 remark);
        m_rows.append(row);
        // Copied under the lock and called after it is released, so the hook may read rows() or
        // install another hook without deadlock.
        hook = m_hook;
    }
    m_changed.notify_all();
    if (hook)
        hook(row);
}

void RecordingUi::showAccountAndState()
{
    callHook(QStringLiteral("showAccountAndState"));
    {
        std::lock_guard lock(m_mutex);
        // The texts are built at the moment of the call, so later changes to the context leave
        // earlier entries as they were.
        m_accountPanels.append(accountPanelText(m_context));
        m_statePanels.append(statePanelText(m_context));
    }
    m_changed.notify_all();
}

void RecordingUi::showStateAndMarks(const QString& progressMarks)
{
    callHook(QStringLiteral("showStateAndMarks"));
    {
        std::lock_guard lock(m_mutex);
        m_statePanels.append(statePanelText(m_context, progressMarks));
    }
    m_changed.notify_all();
}

void RecordingUi::showWaitLoading(const QString& text)
{
    callHook(QStringLiteral("showWaitLoading"));
    {
        std::lock_guard lock(m_mutex);
        m_overlays.append(QStringLiteral("show:") + text);
    }
    m_changed.notify_all();
}

void RecordingUi::hideWaitLoading()
{
    callHook(QStringLiteral("hideWaitLoading"));
    {
        std::lock_guard lock(m_mutex);
        m_overlays.append(QStringLiteral("hide"));
    }
    m_changed.notify_all();
}

void RecordingUi::showNotice(const QString& text)
{
    callHook(QStringLiteral("showNotice"));
    {
        std::lock_guard lock(m_mutex);
        m_notices.append(text);
    }
    m_changed.notify_all();
}

QList<JournalRow> RecordingUi::rows() const
{
    std::lock_guard lock(m_mutex);
    return m_rows;
}

int RecordingUi::rowsOfKind(JournalKind kind) const
{
    std::lock_guard lock(m_mutex);
    int count = 0;
    for (const JournalRow& row : m_rows)
        count += row.kind == kind ? 1 : 0;
    return count;
}

QStringList RecordingUi::remarks() const
{
    std::lock_guard lock(m_mutex);
    QStringList result;
    for (const auto& row : m_rows)
        result.append(row.remark);
    return result;
}

QStringList RecordingUi::accountPanels() const
{
    std::lock_guard lock(m_mutex);
    return m_accountPanels;
}

QStringList RecordingUi::statePanels() const
{
    std::lock_guard lock(m_mutex);
    return m_statePanels;
}

QStringList RecordingUi::overlays() const
{
    std::lock_guard lock(m_mutex);
    return m_overlays;
}

QStringList RecordingUi::notices() const
{
    std::lock_guard lock(m_mutex);
    return m_notices;
}

void RecordingUi::setCallHook(std::function<void(const QString&)> hook)
{
    std::lock_guard lock(m_mutex);
    m_callHook = std::move(hook);
}

// Works on a copy of the hook, so a hook that blocks holds up its own caller but not the getters
// or other threads. A call that has already taken its copy still runs the old hook after
// setCallHook.
void RecordingUi::callHook(const QString& call)
{
    std::function<void(const QString&)> hook;
    {
        std::lock_guard lock(m_mutex);
        hook = m_callHook;
    }
    if (hook)
        hook(call);
}

void RecordingUi::setJournalHook(std::function<void(const JournalRow&)> hook)
{
    std::lock_guard lock(m_mutex);
    m_hook = std::move(hook);
}

bool RecordingUi::waitFor(const std::function<bool(const RecordingUi&)>& condition, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(m_mutex);
    while (true) {
        // The condition usually calls getters that lock m_mutex, so it must run unlocked. A record
        // added between the check and the next lock can notify nobody; the wake-up after at most
        // 50 ms covers that.
        lock.unlock();
        const bool met = condition(*this);
        lock.lock();
        if (met)
            return true;
        // Re-check now and then as well: a condition may depend on state outside this object.
        const auto wakeUp = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
        if (m_changed.wait_until(lock, wakeUp) == std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline) {
            // One last check at the deadline, so a condition met during the final wait still
            // counts.
            lock.unlock();
            return condition(*this);
        }
    }
}

bool RecordingUi::waitForRows(int count, int timeoutMs) const
{
    return waitFor([count](const RecordingUi& ui) { return ui.rows().size() >= count; }, timeoutMs);
}

} // namespace muhe::test
