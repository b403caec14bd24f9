#pragma once

#include "dispatch/journal.h"
#include "headless/servicestatus.h"

#include <QString>

#include <memory>
#include <mutex>

class QTimer;

namespace muhe {

class AppContext;

// Keeps service-status.json of the running service up to date: the counts of the day's rows per
// account set, the last success and failure, the status line, the balance and what cannot be
// reached, written at most every two seconds when something changed (on the event loop of the
// thread that made it), and at the start and the end. A failed start is recorded too, with the
// count of failed starts in a row that the start's back-off grows with.
class ServiceStatusKeeper {
public:
    explicit ServiceStatusKeeper(AppContext& context);
    ~ServiceStatusKeeper();
    ServiceStatusKeeper(const ServiceStatusKeeper&) = delete;
    ServiceStatusKeeper& operator=(const ServiceStatusKeeper&) = delete;

    // The start failed for `reason`; returns the number of starts in a row that have failed.
    int startFailed(const QString& reason);
    // The service has started; from now on the file follows it.
    void started();
    // A journal row was made (any thread).
    void rowMade(const JournalRow& row, int sysInfoId);
    // The service has stopped: the file says so, with the day's counts.
    void stopped();

    // Writes the file now when something changed.
    void refresh();

private:
    void startDayIfNew(); // the counts are of today; under m_mutex
    void write();         // under m_mutex

    AppContext& m_context;
    std::unique_ptr<QTimer> m_timer;
    std::mutex m_mutex; // the rows come from the service's threads
    ServiceStatus m_status;
    QByteArray m_written;
    bool m_writeFailureSaid = false;
};

} // namespace muhe
