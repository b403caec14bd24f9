#pragma once

#include "dispatch/journal.h"

#include <QString>

namespace muhe {

// What the dispatch service needs of a user interface. Every call may come from any thread. A
// journal row is in the day's file when journalEvent returns; the desktop application shows rows
// and status texts on its main thread soon after, without making the caller wait, and runs the
// overlay and notice calls there, returning once they have run. The headless service prints.
class ServiceUi {
public:
    virtual ~ServiceUi() = default;

    // A journal row: the list (or standard output) and the day's SendSmsLog file.
    virtual void journalEvent(JournalKind kind, const QString& number, const QString& content,
                              const QString& remark) = 0;
    // Status panel 2 "账套：" + CurAccountName, panel 3 with the state texts.
    virtual void showAccountAndState() = 0;
    // Status panel 3 with the progress marks after the gateway state.
    virtual void showStateAndMarks(const QString& progressMarks) = 0;
    // The wait overlay over the main window; shown and hidden in pairs.
    virtual void showWaitLoading(const QString& text) = 0;
    virtual void hideWaitLoading() = 0;
    // The application's notice box (caption 提示, information icon, OK).
    virtual void showNotice(const QString& text) = 0;
};

} // namespace muhe
