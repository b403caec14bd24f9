#pragma once

#include "app/pacedtrigger.h"
#include "dispatch/journal.h"
#include "dispatch/serviceui.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>

namespace muhe {

class AppContext;
class MainThreadHandOver;
class MainWindow;

// The dispatch service's way to the main window. A journal row is made, numbered and written to
// the day's file on the thread that raises it; the list gets the rows that arrived since its last
// look in one batch, at most every kRowPace, so a worker sending hundreds of messages a second
// never waits for the main thread. The status panels show the latest texts, at most every
// kStatusPace. The overlay and the notice box are handed over and waited for, after the rows and
// texts raised before them are shown. On the main thread every call shows at once.
class WindowServiceUi final : public ServiceUi {
public:
    // In a burst every batch brings rows that push all those in sight out, so each hand-over
    // lays out a screenful of new texts: ten a second keep the main thread mostly idle, and a row
    // that comes alone is still shown at once.
    static constexpr std::chrono::milliseconds kRowPace{100};
    static constexpr std::chrono::milliseconds kStatusPace{250};

    WindowServiceUi(const AppContext& context, MainThreadHandOver& handOver, MainWindow& window);

    void journalEvent(JournalKind kind, const QString& number, const QString& content, const QString& remark) override;
    void showAccountAndState() override;
    void showStateAndMarks(const QString& progressMarks) override;
    void showWaitLoading(const QString& text) override;
    void hideWaitLoading() override;
    void showNotice(const QString& text) override;

    // Main thread: the rows and texts still waiting for their pace go to the window now.
    void showPending();

private:
    void setPanels(std::optional<QString> account, QString state);
    // Main thread: what is waiting goes to the window.
    void showPendingRows();
    void showPendingPanels();

    const AppContext& m_context;
    MainThreadHandOver& m_handOver;
    MainWindow& m_window;
    const size_t m_listCapacity;
    Journal m_journal;

    std::mutex m_pendingMutex;
    std::deque<JournalRow> m_pendingRows;    // oldest first; guarded by m_pendingMutex
    std::optional<QString> m_pendingAccount; // guarded by m_pendingMutex
    std::optional<QString> m_pendingState;   // guarded by m_pendingMutex
    PacedTrigger m_rowTrigger;
    PacedTrigger m_panelTrigger;
};

} // namespace muhe
