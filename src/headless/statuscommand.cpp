/*
 * Prints what the service last recorded about itself, then queue counts read at this moment, as
 * lines on `out`. The record comes from readServiceStatus and decides the exit code; the counts
 * come from queues(), which logs in to the ERP during the call. The two are joined by account set
 * id: a recorded account takes its entry out of the queue map, and what stays in the map is
 * printed afterwards. A failed queue read adds a line but does not change the exit code.
 */
#include "headless/statuscommand.h"

#include "app/appcontext.h"
#include "data/config/dbconfigstore.h"
#include "data/connections/connectionregistry.h"
#include "data/connections/databaseerror.h"
#include "data/connections/datamodule.h"
#include "data/erp/erplogintest.h"
#include "headless/headlessservice.h"
#include "headless/pendingrows.h"
#include "headless/printedline.h"
#include "headless/servicestatus.h"

#include <QFile>
#include <QMap>

#include <cerrno>
#include <csignal>

namespace muhe {

namespace {

// Signal 0 only asks whether the process exists. The pid must be above 0, because kill takes 0 and
// negative numbers as process groups.
bool processLives(qint64 pid)
{
    // Another user's process (EPERM) lives too.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

QString eventText(const ServiceStatus::Event& event)
{
    QString text = event.time + QLatin1Char(' ') + event.account + QLatin1Char(' ') + event.mobile;
    if (!event.reason.isEmpty())
        text += QStringLiteral("：") + event.reason;
    return text;
}

// `text` is a finished phrase, either the count or why it could not be read, so the caller prints
// both cases alike.
struct Queue {
    QString name;
    QString text;
};

// The queue of each account set, read now; per set id, or the reason none could be read.
QMap<int, Queue> queues(AppContext& context, QString* failure)
{
    // Declared outside the try, so that sets entered before an exception are still returned
    // together with the failure.
    QMap<int, Queue> found;
    DataModule dataModule(context);
    if (const QString error = dataModule.create(); !error.isEmpty()) {
        *failure = error;
        return found;
    }
    ConnectionRegistry& registry = dataModule.registry();
    try {
        const std::optional<ErpLogin> login = DbConfigStore(registry, context.LocalCfgDefName).readErpLogin();
        // Each step needs the one before: without a stored login nothing is tested, and a refused
        // login is neither published nor used for counting.
        if (!login) {
            *failure = QStringLiteral("DBConfig 中没有 ERP 数据库的登录");
        } else if (const QString refused = testErpLogin(*login, context.ErpLoginTimeout, ErpEncryption::of(context),
                                                        QString(), context.ServerAliases);
                   !refused.isEmpty()) {
            *failure = refused;
        } else {
            publishErpLogin(context, *login);
            const PendingRows counted = countPendingRows(registry, context, *login);
            // A failure here does not discard the sets that came with it; they are still entered
            // below, so the caller can print both.
            if (counted.failure)
                *failure = *counted.failure;
            for (const PendingRows::AccountSet& set : counted.sets)
                found.insert(set.id, {set.name, set.pending ? QStringLiteral("待发送 %1 条").arg(*set.pending)
                                                            : QStringLiteral("待发送无法读取：") + set.error});
        }
    } catch (const DatabaseError& error) {
        *failure = error.message();
    }
    // Reached after a refused login and a DatabaseError too, since the catch above ends the
    // exception here.
    registry.closeThreadConnections();
    registry.close();
    return found;
}

} // namespace

int runStatusCommand(AppContext& context, std::FILE* out)
{
    QString problem;
    const std::optional<ServiceStatus> status = readServiceStatus(context.AppDir, &problem);
    if (!status) {
        printLine(out, QStringLiteral("服务：状态不明（%1；服务在这个目录运行过后才有）").arg(problem));
        return kExitStatusUnknown;
    }
    // The recorded state is not enough: a service that was killed leaves it at running, so the
    // process must exist as well.
    const bool running = status->state == QLatin1String(ServiceStatus::kRunning) && processLives(status->pid);
    if (running)
        printLine(out, QStringLiteral("服务：运行中（进程 %1），自 %2 起").arg(status->pid).arg(status->since));
    else if (status->state == QLatin1String(ServiceStatus::kRunning))
        printLine(out, QStringLiteral("服务：未运行（进程 %1 已结束，没有正常停止；上次启动于 %2）")
                           .arg(status->pid)
                           .arg(status->since));
    else if (status->state == QLatin1String(ServiceStatus::kStartFailed))
        printLine(out, QStringLiteral("服务：未运行（启动失败，连续 %1 次）").arg(status->startFailures));
    else
        printLine(out, QStringLiteral("服务：未运行（已停止，上次启动于 %1）").arg(status->since));
    if (!status->lastStartFailure.isEmpty() && status->startFailures > 0)
        printLine(
            out, QStringLiteral("启动失败：%1 %2").arg(status->lastStartFailure.time, status->lastStartFailure.reason));
    if (!status->statusLine.isEmpty())
        printLine(out, QStringLiteral("状态栏：") + status->statusLine);
    if (!status->balance.isEmpty())
        printLine(out, QStringLiteral("余额：%1 条").arg(status->balance));
    if (!status->unreachable.isEmpty())
        printLine(out, QStringLiteral("无法连接：") + status->unreachable.join(QStringLiteral("、")));
    printLine(out, QStringLiteral("最近成功：") +
                       (status->lastSuccess.isEmpty() ? QStringLiteral("无") : eventText(status->lastSuccess)));
    printLine(out, QStringLiteral("最近失败：") +
                       (status->lastFailure.isEmpty() ? QStringLiteral("无") : eventText(status->lastFailure)));

    QString failure;
    // Comes after the recorded lines, so that they do not wait for the ERP login.
    QMap<int, Queue> queue = queues(context, &failure);
    // The day is the recorded one. The 成功 and 失败 counts below belong to it, while the pending rows
    // are those of now.
    printLine(out, QStringLiteral("%1 各账套：").arg(status->day));
    for (const ServiceStatus::Account& account : status->accounts) {
        printLine(out, QStringLiteral("  %1（sysinfoid %2）：成功 %3 条，失败 %4 条，%5")
                           .arg(account.name)
                           .arg(account.id)
                           .arg(account.sent)
                           .arg(account.failed)
                           .arg(queue.value(account.id, {QString(), QStringLiteral("待发送未知")}).text));
        // Leaves only sets without a recorded account for the next loop. With accounts 1 and 2
        // recorded and queues for 1, 2 and 3, just 3 remains.
        queue.remove(account.id);
    }
    // Account sets the service has not met yet.
    for (auto it = queue.cbegin(); it != queue.cend(); ++it)
        printLine(out, QStringLiteral("  %1（sysinfoid %2）：%3").arg(it->name).arg(it.key()).arg(it->text));
    if (!failure.isEmpty())
        printLine(out, QStringLiteral("队列无法读取：") + failure);
    return running ? kExitDone : kExitNotRunning;
}

} // namespace muhe
