#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace muhe {

// What the service of an application folder is doing, as `muhe-sms-service --status` shows it.
// The running service keeps it in service-status.json in the folder (ServiceStatusKeeper),
// replaced whole; a start that fails leaves its reason there too.
struct ServiceStatus {
    struct Account {
        int id = 0;
        QString name;
        int sent = 0;   // 成功 rows of `day`
        int failed = 0; // 失败 rows of `day`
    };
    struct Event {
        QString time; // yyyy-mm-dd hh:mm:ss
        QString account;
        QString mobile;
        QString reason;
        bool isEmpty() const { return time.isEmpty(); }
    };

    qint64 pid = 0;
    QString state;           // kRunning, kStopped or kStartFailed
    QString since;           // when the service started (for kStartFailed: when it last tried)
    QString updated;         // when this was written
    QString statusLine;      // the status panels on one line, as systemd's STATUS= has it
    QString balance;         // the remaining message count the gateway last gave
    QStringList unreachable; // what of the ERP and the gateway cannot be reached
    QString day;             // the day the counts are of
    QList<Account> accounts;
    Event lastSuccess;
    Event lastFailure;
    int startFailures = 0; // starts in a row that failed, since the last one that did not
    Event lastStartFailure;

    static constexpr auto kRunning = "running";
    static constexpr auto kStopped = "stopped";
    static constexpr auto kStartFailed = "start failed";
};

// <appDir>/service-status.json
QString serviceStatusPath(const QString& appDir);

QByteArray serviceStatusJson(const ServiceStatus& status);
// The status in `bytes` (from the folder, so from outside: bounded, and every member checked);
// none when they are not such a file.
std::optional<ServiceStatus> parseServiceStatus(const QByteArray& bytes);

// Replaces the folder's file whole (readable by owner and group, as the logs). False with the
// reason in `*error` when it cannot be written.
bool writeServiceStatus(const QString& appDir, const ServiceStatus& status, QString* error = nullptr);
// The folder's file; none, with the reason in `*problem`, when it is missing or unreadable.
std::optional<ServiceStatus> readServiceStatus(const QString& appDir, QString* problem = nullptr);

} // namespace muhe
