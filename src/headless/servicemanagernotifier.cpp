/*
 * Turns the service's state into sd_notify messages, driven by a tick that comes about once a
 * second. The two-argument constructor reads the environment and starts the timer; the other only
 * stores what it is given. A tick first waits for readiness, then feeds the watchdog and last
 * sends a changed status line. reloading() puts the object back into the waiting state, and
 * stopping() silences it for good. Apart from the atomic m_startFinished the members have no lock,
 * so the other calls belong on the thread that ticks.
 */
#include "headless/servicemanagernotifier.h"

#include "app/appcontext.h"
#include "app/clock.h"
#include "app/dailylog.h"
#include "app/formats.h"
#include "dispatch/statustexts.h"
#include "headless/printedline.h"

#include <QTimer>

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdio>

namespace muhe {

namespace {

constexpr auto kTickPeriod = std::chrono::milliseconds(1000);
constexpr auto kShortestTickPeriod = std::chrono::milliseconds(100);
const auto kWatchdogErrorTag = QStringLiteral("watchdog_10006");

// An empty function stands for "no socket" and is what the tests of m_send look for. sd_notify
// returns more than 0 only when the message went out; 0 (no socket) and negative values (errors)
// both count as failure.
ServiceManagerNotifier::Send socketFromEnvironment()
{
    if (qEnvironmentVariableIsEmpty("NOTIFY_SOCKET"))
        return {};
    return [](const QByteArray& message) {
        return sd_notify(0, message.constData()) > 0;
    };
}

std::chrono::milliseconds watchdogTimeoutFromEnvironment()
{
    std::uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0)
        return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(usec));
}

void printError(const QString& text)
{
    printLine(stderr, text);
}

} // namespace

ServiceManagerNotifier::ServiceManagerNotifier(const AppContext& context, const Clock& clock)
    : ServiceManagerNotifier(context, clock, watchdogTimeoutFromEnvironment(), socketFromEnvironment())
{
    if (!m_send)
        return;
    auto period = kTickPeriod;
    // The tick must keep up with the pings: a watchdog of 1 s means a ping every 500 ms and so a
    // 500 ms tick, while one of 30 s (ping every 15 s) stays at the 1 s tick.
    if (m_pingIntervalMs > 0)
        period = std::clamp(std::chrono::milliseconds(m_pingIntervalMs), kShortestTickPeriod, kTickPeriod);
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(period);
    QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] { tick(); });
    m_timer->start();
}

ServiceManagerNotifier::ServiceManagerNotifier(const AppContext& context, const Clock& clock,
                                               std::chrono::milliseconds watchdogTimeout, Send send)
    : m_context(context)
    , m_clock(clock)
    , m_send(std::move(send))
    , m_pingIntervalMs(watchdogTimeout.count() / 2)
{}

ServiceManagerNotifier::~ServiceManagerNotifier() = default;

void ServiceManagerNotifier::stopping()
{
    if (!m_send || m_stopping)
        return;
    m_stopping = true;
    if (m_timer)
        m_timer->stop();
    send(QByteArrayLiteral("STOPPING=1\nSTATUS=") + QStringLiteral("正在停止服务，请稍候......").toUtf8());
}

void ServiceManagerNotifier::reloading()
{
    if (!m_send || m_stopping)
        return;
    // Call this before the new start can call startFinished(); the other way round this line would
    // wipe out that signal and READY=1 would not be sent.
    m_startFinished = false;
    m_ready = false;
    m_reloading = true;
    m_lastStatus = QStringLiteral("正在重新读取配置，请稍候......");
    send(QByteArrayLiteral("RELOADING=1\nSTATUS=") + m_lastStatus.toUtf8());
}

void ServiceManagerNotifier::tell(const QByteArray& message)
{
    if (const Send send = socketFromEnvironment())
        send(message);
}

void ServiceManagerNotifier::tick()
{
    if (!m_send || m_stopping)
        return;
    const std::int64_t nowMs = m_clock.tickMs();
    if (!m_ready) {
        if (!readyToReport()) {
            // A reload keeps the watchdog fed while the service stops and starts again.
            if (m_reloading)
                watch(nowMs);
            return;
        }
        // The same tick goes on to watch() below, so the first ping can follow READY=1 at once.
        m_ready = true;
        m_reloading = false;
        m_lastStatus = visibleControlCharacters(serviceStatusLine(m_context));
        m_lastStatusMs = nowMs;
        send(QByteArrayLiteral("READY=1\nSTATUS=") + m_lastStatus.toUtf8());
    }
    watch(nowMs);
    // Keeps the report of the stuck worker as the last status until watch() sees the worker come
    // round.
    if (m_stuckReported)
        return;
    // Texts from the ERP (an account set's name) go out with their control characters made
    // visible: a line feed would start an assignment of its own.
    const QString status = visibleControlCharacters(serviceStatusLine(m_context));
    if (status != m_lastStatus && nowMs - m_lastStatusMs >= kStatusSpacing.count()) {
        m_lastStatus = status;
        m_lastStatusMs = nowMs;
        send(QByteArrayLiteral("STATUS=") + status.toUtf8());
    }
}

bool ServiceManagerNotifier::readyToReport() const
{
    // Ready once the start has finished and a worker it started has written its start row, which it
    // does before its first pass.
    const WorkerLiveness& worker = m_context.WorkerAlive;
    return m_startFinished && !(worker.workerRunning() && worker.passes() == 0);
}

void ServiceManagerNotifier::watch(std::int64_t nowMs)
{
    // Without a watchdog a stuck worker is not looked for either, so nothing is logged about it.
    if (m_pingIntervalMs <= 0)
        return;
    if (m_context.WorkerAlive.stuck(m_clock)) {
        if (!std::exchange(m_stuckReported, true))
            reportStuck();
        return;
    }
    m_stuckReported = false; // it came round after all
    if (!m_lastPingMs || nowMs - *m_lastPingMs >= m_pingIntervalMs) {
        m_lastPingMs = nowMs;
        send(QByteArrayLiteral("WATCHDOG=1"));
    }
}

void ServiceManagerNotifier::reportStuck()
{
    const auto bound = std::chrono::duration_cast<std::chrono::seconds>(m_context.WorkerAlive.bound());
    const QString message =
        QStringLiteral("发送线程已超过 %1 秒未回到其循环，超出了它的数据库和网关调用时限；请 systemd 重新启动服务")
            .arg(bound.count());
    // The reason is written before the trigger goes out, since systemd may end the process as soon
    // as it reads that message.
    WriteErrorLog(m_context.AppDir, m_context.CurSysInfoId, -1, kWatchdogErrorTag, message);
    printError(message);
    m_lastStatus = QStringLiteral("状态：发送线程无响应，等待重新启动");
    send(QByteArrayLiteral("STATUS=") + m_lastStatus.toUtf8() + QByteArrayLiteral("\nWATCHDOG=trigger"));
}

void ServiceManagerNotifier::send(const QByteArray& message)
{
    // The flag is touched only when sending failed: the first failure is printed, later ones are
    // silent. The message itself is not sent again. m_send must not be empty here, which the
    // callers check.
    if (m_send(message) || std::exchange(m_sendFailureReported, true))
        return;
    printError(QStringLiteral("无法通知 systemd（NOTIFY_SOCKET=%1）").arg(qEnvironmentVariable("NOTIFY_SOCKET")));
}

} // namespace muhe
