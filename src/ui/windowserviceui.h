#pragma once

#include "dispatch/journal.h"
#include "dispatch/serviceui.h"

namespace muhe {

class AppContext;
class MainThreadHandOver;
class MainWindow;

// The dispatch service's way to the main window: each call is handed to the main thread and
// returns once it has run there (at once when the caller is the main thread). Journal rows go
// to the list and the day's file, the status texts to panels 2 and 3, notices to a message box.
class WindowServiceUi final : public ServiceUi {
public:
    WindowServiceUi(const AppContext& context, MainThreadHandOver& handOver, MainWindow& window);

    void journalEvent(JournalKind kind, const QString& number, const QString& content, const QString& remark) override;
    void showAccountAndState() override;
    void showStateAndMarks(const QString& progressMarks) override;
    void showWaitLoading(const QString& text) override;
    void hideWaitLoading() override;
    void showNotice(const QString& text) override;

private:
    const AppContext& m_context;
    MainThreadHandOver& m_handOver;
    MainWindow& m_window;
    Journal m_journal;
};

} // namespace muhe
