/*
 * Holds the service's status in memory and mirrors it to the status file. Journal rows only change
 * the counts under m_mutex; the next refresh() collects the status line, the balance and the
 * outages and writes all of it if the content differs. started() and stopped() refresh at once,
 * while startFailed() writes without collecting anything. The state is set by these three calls
 * alone and is not taken over from an earlier file.
 */
#include "headless/servicestatuskeeper.h"

#include "app/appcontext.h"
#include "app/dailylog.h"
#include "app/formats.h"
#include "dispatch/statustexts.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace muhe {

namespace {

constexpr auto kRefreshPeriod = std::chrono::seconds(2);
const auto kLogTag = QStringLiteral("Status");

QString now()
{
    return formatDateTime(QDateTime::currentDateTime());
}

} // namespace

ServiceStatusKeeper::ServiceStatusKeeper(AppContext& context)
    : m_context(context)
{
    // The failed starts in a row, and the day's counts of an earlier run of the same day, carry on.
    if (std::optional<ServiceStatus> earlier = readServiceStatus(context.AppDir)) {
        m_status.startFailures = earlier->startFailures;
        m_status.lastStartFailure = earlier->lastStartFailure;
        // A file of another day passes on only its failed starts; m_status.day then stays empty
        // and the first startDayIfNew() sets it.
        if (earlier->day == formatDate(QDate::currentDate())) {
            m_status.day = earlier->day;
            m_status.accounts = earlier->accounts;
            m_status.lastSuccess = earlier->lastSuccess;
            m_status.lastFailure = earlier->lastFailure;
        }
    }
    m_status.pid = QCoreApplication::applicationPid();
}

ServiceStatusKeeper::~ServiceStatusKeeper() = default;

int ServiceStatusKeeper::startFailed(const QString& reason)
{
    std::lock_guard lock(m_mutex);
    m_status.state = QString::fromLatin1(ServiceStatus::kStartFailed);
    m_status.since = now();
    ++m_status.startFailures;
    m_status.lastStartFailure = {m_status.since, QString(), QString(), reason};
    write();
    return m_status.startFailures;
}

void ServiceStatusKeeper::started()
{
    {
        // The lock ends with this block because refresh() takes the same mutex, which is not
        // recursive: holding it across the call would deadlock.
        std::lock_guard lock(m_mutex);
        m_status.state = QString::fromLatin1(ServiceStatus::kRunning);
        m_status.since = now();
        m_status.startFailures = 0;
    }
    refresh();
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(kRefreshPeriod);
    QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] { refresh(); });
    m_timer->start();
}

void ServiceStatusKeeper::rowMade(const JournalRow& row, int sysInfoId)
{
    if (row.kind != JournalKind::Success && row.kind != JournalKind::Failure)
        return;
    std::lock_guard lock(m_mutex);
    // Must come before the counting. With 40 sent before midnight, the first success after it
    // resets the count to 0 and then makes it 1; counted first, that row would be lost at the next
    // reset.
    startDayIfNew();
    auto account = std::find_if(m_status.accounts.begin(), m_status.accounts.end(),
                                [&](const ServiceStatus::Account& a) { return a.id == sysInfoId; });
    if (account == m_status.accounts.end()) {
        m_status.accounts.append({sysInfoId, row.account, 0, 0});
        // Appending may move the list's elements, so the iterator is taken anew.
        account = m_status.accounts.end() - 1;
    }
    const ServiceStatus::Event event{now(), row.account, row.number, row.remark};
    if (row.kind == JournalKind::Success) {
        ++account->sent;
        m_status.lastSuccess = event;
    } else {
        ++account->failed;
        m_status.lastFailure = event;
    }
}

void ServiceStatusKeeper::stopped()
{
    if (m_timer)
        m_timer->stop();
    {
        std::lock_guard lock(m_mutex);
        m_status.state = QString::fromLatin1(ServiceStatus::kStopped);
    }
    refresh();
}

void ServiceStatusKeeper::refresh()
{
    std::lock_guard lock(m_mutex);
    m_status.statusLine = serviceStatusLine(m_context);
    m_status.balance = m_context.BalanceText.get();
    m_status.unreachable = m_context.Outages.lostNow();
    // Every account set known now is listed, also those without a row today.
    const AccountSets sets = m_context.Accounts.get();
    // value(i) gives an empty name when there are fewer names than ids.
    for (qsizetype i = 0; i < sets.ids.size(); ++i) {
        const int id = sets.ids[i];
        const bool listed = std::any_of(m_status.accounts.begin(), m_status.accounts.end(),
                                        [&](const ServiceStatus::Account& a) { return a.id == id; });
        if (!listed)
            m_status.accounts.append({id, sets.names.value(i), 0, 0});
    }
    startDayIfNew();
    write();
}

// Only the counts go back to 0. The accounts stay listed, and the last success and failure stay
// even when they are from an earlier day.
void ServiceStatusKeeper::startDayIfNew()
{
    const QString today = formatDate(QDate::currentDate());
    if (m_status.day == today)
        return;
    m_status.day = today;
    for (ServiceStatus::Account& account : m_status.accounts)
        account.sent = account.failed = 0;
}

void ServiceStatusKeeper::write()
{
    // The time of writing alone is no change worth a write.
    ServiceStatus compared = m_status;
    // m_written holds the last content that reached the disk, without the time. It is set only
    // after a successful write, so a failed one is tried again at the next refresh.
    compared.updated.clear();
    const QByteArray content = serviceStatusJson(compared);
    if (content == m_written)
        return;
    m_status.updated = now();
    QString error;
    if (writeServiceStatus(m_context.AppDir, m_status, &error)) {
        m_written = content;
        // Logs one line per run of failures: fail, fail, success, fail gives two lines.
        m_writeFailureSaid = false;
    } else if (!std::exchange(m_writeFailureSaid, true)) {
        WriteErrorLog(m_context.AppDir, -1, -1, kLogTag, QStringLiteral("服务状态文件无法写入：") + error);
    }
}

} // namespace muhe
