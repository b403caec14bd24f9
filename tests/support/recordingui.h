#pragma once

#include "dispatch/journal.h"
#include "dispatch/serviceui.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace muhe {
class AppContext;
}

namespace muhe::test {

// A ServiceUi for tests: records every call on the calling thread. With a Journal it also makes
// the real rows and file lines. Waiting helpers block with a time-out, never sleep.
class RecordingUi final : public ServiceUi {
public:
    explicit RecordingUi(const AppContext& context, Journal* journal = nullptr);

    void journalEvent(JournalKind kind, const QString& number, const QString& content, const QString& remark) override;
    void showAccountAndState() override;
    void showStateAndMarks(const QString& progressMarks) override;
    void showWaitLoading(const QString& text) override;
    void hideWaitLoading() override;
    void showNotice(const QString& text) override;

    QList<JournalRow> rows() const;
    int rowsOfKind(JournalKind kind) const;
    QStringList remarks() const;
    QStringList accountPanels() const; // every panel 2 text shown, in order
    QStringList statePanels() const;   // every panel 3 text shown, in order
    QStringList overlays() const;      // "show:<text>" and "hide", in order
    QStringList notices() const;

    // Runs `hook` on the calling thread of every journalEvent, after recording it.
    void setJournalHook(std::function<void(const JournalRow&)> hook);
    // Runs `hook` on the calling thread of every call, before recording it, with the call's name
    // ("journalEvent", "showAccountAndState", "showStateAndMarks", ...). A test can block a
    // worker here as a busy main thread would.
    void setCallHook(std::function<void(const QString& call)> hook);

    // Waits until `condition` holds (checked after each recorded call); false on time-out.
    bool waitFor(const std::function<bool(const RecordingUi&)>& condition, int timeoutMs = 20000) const;
    bool waitForRows(int count, int timeoutMs = 20000) const;

private:
    void changed();
    void callHook(const QString& call);

    const AppContext& m_context;
    Journal* m_journal;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    QList<JournalRow> m_rows;
    QStringList m_accountPanels;
    QStringList m_statePanels;
    QStringList m_overlays;
    QStringList m_notices;
    std::function<void(const JournalRow&)> m_hook;
    std::function<void(const QString&)> m_callHook;
};

} // namespace muhe::test
