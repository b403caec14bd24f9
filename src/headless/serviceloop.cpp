#include "headless/serviceloop.h"

#include "app/appcontext.h"
#include "app/dailylog.h"
#include "data/config/localconfig.h"
#include "data/config/programstart.h"
#include "headless/printedline.h"
#include "headless/servicestatuskeeper.h"
#include "platform/terminationsignals.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <utility>

namespace muhe {

namespace {

// After SIGINT or SIGTERM the process ends within about this long, whatever the ERP and the
// gateway do: the stop handshake takes at most 15 s, the threads then get a moment to end.
constexpr auto kStopDeadline = std::chrono::seconds(16);
constexpr auto kThreadGrace = std::chrono::seconds(1);

void printError(const QString& text)
{
    printLine(stderr, text);
}

} // namespace

ServiceLoop::ServiceLoop(AppContext& context, ConnectionRegistry& registry, ServiceStatusKeeper& status, Clock& clock)
    : m_context(context)
    , m_status(status)
    , m_serviceManager(context, clock)
    , m_handOver(QCoreApplication::instance())
    , m_ui(context, m_handOver)
    , m_service(context, m_ui, registry, clock)
{
    m_ui.setRowObserver([&status](const JournalRow& row, int sysInfoId) { status.rowMade(row, sysInfoId); });
    context.Outages.setObserver([this](const OutageLog::Subject&, const QString& line) { m_ui.printOutageLine(line); });
}

int ServiceLoop::run()
{
    TerminationSignals terminations(
        [this](int signal) {
            if (signal == SIGHUP)
                reload();
            else
                stop();
        },
        QCoreApplication::instance());

    m_service.SwitchService(true, [this] { startFinished(); });
    const int exitCode = QCoreApplication::exec();
    // Nothing may wait for the main thread once it waits for the service's threads.
    m_handOver.shutdown();
    m_status.stopped();
    // A thread still held (by a frozen ERP, say) may wake up at any time; then the process
    // ends right there. Every log line is already written.
    m_service.shutDownOrEndProcess(kThreadGrace, exitCode);
    m_context.Outages.setObserver({});
    return exitCode;
}

void ServiceLoop::onMain(std::function<void()> step)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(step), Qt::QueuedConnection);
}

void ServiceLoop::startFinished()
{
    // On the switch's thread.
    m_serviceManager.startFinished();
    onMain([this] {
        m_switching = false;
        m_status.refresh();
        if (std::exchange(m_reloadWaits, false))
            reload();
    });
}

void ServiceLoop::reload()
{
    if (m_stopping)
        return;
    if (m_switching) {
        m_reloadWaits = true;
        return;
    }
    m_switching = true;
    m_serviceManager.reloading();
    m_service.SwitchService(false, [this] {
        onMain([this] {
            if (m_stopping)
                return;
            const SettingsReport again = applySettings(m_context);
            if (!again.readError.isEmpty()) {
                // The settings in use stay; the file is said to be unreadable.
                WriteErrorLog(m_context.AppDir, -1, -1, QString::fromLatin1(kSettingsLogTag), again.readError);
                printError(again.readError);
            }
            reportSettingProblems(m_context, again, printError);
            m_service.SwitchService(true, [this] { startFinished(); });
        });
    });
}

void ServiceLoop::stop()
{
    if (m_stopping)
        return; // the stop handshake is under way and ends within 15 seconds
    m_stopping = true;
    m_serviceManager.stopping();
    m_service.SwitchService(false, [] { onMain([] { QCoreApplication::quit(); }); });
    // A stop that waits behind a start held up by the ERP must not keep the process.
    QTimer::singleShot(kStopDeadline, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
}

} // namespace muhe
