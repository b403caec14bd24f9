#include "dispatch/dispatchservice.h"

#include "app/appcontext.h"
#include "app/clock.h"
#include "app/dailylog.h"
#include "data/config/dbconfigstore.h"
#include "data/connections/connectionregistry.h"
#include "data/connections/databaseerror.h"
#include "dispatch/queueworker.h"
#include "dispatch/serviceui.h"

#include <cstdio>
#include <cstdlib>

namespace muhe {

namespace {
constexpr int kStopWaitSeconds = 15;
// A worker that acknowledged the stop only has to return.
constexpr auto kAcknowledgedWorkerGrace = std::chrono::seconds(5);
// What a pass of the worker spends besides its database and gateway calls: its pauses, the wait
// for the next step, the local files.
constexpr auto kWorkerPassRest = std::chrono::seconds(15);

const auto kControllerErrorTag = QStringLiteral("S_10003");

QString describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}
} // namespace

DispatchService::DispatchService(AppContext& context, ServiceUi& ui, ConnectionRegistry& registry, Clock& clock)
    : m_context(context)
    , m_ui(ui)
    , m_registry(registry)
    , m_clock(clock)
    , m_ledger(context.AppDir + QLatin1Char('/') + QLatin1String(kWriteBackLedgerFile))
    , m_erpRecorder(registry, context)
    , m_recorder(m_erpRecorder, m_ledger, registry, context)
    , m_gateway(context, ui, &m_recorder)
    , m_pacer(clock)
{}

DispatchService::~DispatchService()
{
    shutDown(kShutdownGrace);
}

bool DispatchService::shutDown(std::chrono::milliseconds grace)
{
    std::vector<OwnedThread> controllers;
    std::vector<WorkerThread> workers;
    {
        std::lock_guard lock(m_threadsMutex);
        if (m_shutDown)
            return m_shutDownCleanly;
        m_shutDown = true;
        controllers.swap(m_controllers);
        workers.swap(m_workers);
    }
    // Whatever still runs is made stale: it polls, submits and journals no more and ends.
    m_context.WorkerStop = kWorkerStopRequested;
    m_gate.closeAll();
    m_context.WorkerWake.notify();
    const auto deadline = std::chrono::steady_clock::now() + grace;
    bool clean = true;
    for (OwnedThread& controller : controllers)
        clean = controller.joinUntil(deadline) && clean;
    for (WorkerThread& worker : workers)
        clean = worker.thread.joinUntil(deadline) && clean;
    // Threads still running are detached as the lists go.
    std::lock_guard lock(m_threadsMutex);
    m_shutDownCleanly = clean;
    return clean;
}

void DispatchService::shutDownOrEndProcess(std::chrono::milliseconds grace, int exitCode)
{
    if (shutDown(grace))
        return;
    logUnexpected(kControllerErrorTag, QStringLiteral("短信服务未能按时停止，程序不等它结束"));
    std::fflush(nullptr);
    std::quick_exit(exitCode); // no destructor runs, but the at_quick_exit steps do
}

void DispatchService::guarded(const QString& tag, const std::function<void()>& body) const
{
    // Nothing may leave a thread of the service: what escapes goes to the error log.
    try {
        body();
    } catch (...) {
        logUnexpected(tag, describe(std::current_exception()));
    }
}

void DispatchService::logUnexpected(const QString& tag, const QString& message) const
{
    try {
        WriteErrorLog(m_context.AppDir, m_context.CurSysInfoId, -1, tag, message);
    } catch (...) {
        // The error log is the last place an error can go.
    }
}

ServiceButtonState DispatchService::buttonState(bool serviceOn)
{
    if (serviceOn)
        return {QStringLiteral("已启动服务"), 0};
    return {QStringLiteral("已停止服务"), 1};
}

void DispatchService::SwitchService(bool serviceOn, std::function<void()> finished)
{
    m_context.ServiceText = buttonState(serviceOn).caption;
    if (serviceOn && m_context.accountIds().isEmpty())
        m_ui.journalEvent(JournalKind::Reminder, QString(), QString(), QStringLiteral("请配置数据库"));

    std::lock_guard lock(m_threadsMutex);
    if (m_shutDown)
        return;
    // Switches that have finished are joined here, so that threads do not pile up.
    std::erase_if(m_controllers, [](const OwnedThread& controller) { return controller.finished(); });
    m_controllers.emplace_back([this, serviceOn, finished = std::move(finished)] {
        {
            std::lock_guard switching(m_switchMutex);
            ServiceStartStop(serviceOn);
        }
        if (finished)
            guarded(kControllerErrorTag, finished);
    });
}

void DispatchService::runJob(std::function<void()> job)
{
    std::lock_guard lock(m_threadsMutex);
    if (m_shutDown)
        return;
    std::erase_if(m_controllers, [](const OwnedThread& controller) { return controller.finished(); });
    m_controllers.emplace_back([this, job = std::move(job)] {
        guarded(kControllerErrorTag, job);
        guarded(kControllerErrorTag, [this] { m_registry.closeThreadConnections(); });
    });
}

bool DispatchService::isShutDown() const
{
    std::lock_guard lock(m_threadsMutex);
    return m_shutDown;
}

void DispatchService::waitForSwitches()
{
    std::vector<OwnedThread> taken;
    {
        std::lock_guard lock(m_threadsMutex);
        taken.swap(m_controllers);
    }
    for (OwnedThread& controller : taken)
        controller.join();
}

void DispatchService::ServiceStartStop(bool serviceOn)
{
    guarded(kControllerErrorTag, [this, serviceOn] { serviceOn ? startService() : stopService(); });
    guarded(kControllerErrorTag, [this] { m_registry.closeThreadConnections(); });
}

void DispatchService::startService()
{
    m_ui.showWaitLoading(QStringLiteral("正在启动服务，请稍候......"));
    m_registry.RegisterConnectionDefs();

    GatewaySettings settings;
    try {
        settings = DbConfigStore(m_registry, m_context.LocalCfgDefName).readGatewaySettings();
    } catch (const DatabaseError& error) {
        // Without its settings the service cannot start; say why, and free the window again.
        m_ui.journalEvent(JournalKind::Reminder, QString(), QString(), error.message());
        m_ui.hideWaitLoading();
        return;
    }
    publishGatewaySettings(m_context, settings);

    if (settings.complete()) {
        m_pacer.setMaxRate(m_context.MaxRate);
        m_context.ServiceState = kServicePolling;
        m_context.GwStateText = QStringLiteral("发送中");
        m_context.BalanceText = QStringLiteral("未知");
        m_gateway.CallGateway(GatewayAction::Balance, QString(), QString(), -1);
        StartWorker();
    } else {
        m_context.ServiceState = kServiceOff;
        m_context.GwStateText = QStringLiteral("异常");
        m_context.BalanceText = QStringLiteral("未知");
        m_ui.journalEvent(JournalKind::Reminder, QString(), QString(), QStringLiteral("请配置短信网关"));
    }
    m_ui.showAccountAndState();
    m_ui.hideWaitLoading();
}

void DispatchService::stopService()
{
    m_ui.showWaitLoading(QStringLiteral("正在停止服务，请稍候......"));
    StopWorker();
    m_context.ServiceState = kServiceOff;
    m_context.GwStateText = QStringLiteral("已停止");
    m_ui.showAccountAndState();
    m_ui.hideWaitLoading();
}

void DispatchService::StartWorker()
{
    joinStoppedWorkers();
    // Older workers are stale from here on, so none of them takes the reset below as leave to go
    // on. The reset comes before the thread exists: a stop requested from now on reaches it.
    const std::uint64_t generation = m_gate.open();
    m_context.WorkerStop = kWorkerRuns;
    m_context.WorkerAlive.starting(m_clock, workerPassBound());
    std::lock_guard lock(m_threadsMutex);
    if (m_shutDown)
        return;
    m_workers.push_back({generation, OwnedThread([this, generation] { runWorker(generation); })});
}

void DispatchService::runWorker(std::uint64_t generation)
{
    const QString tag = QString::fromLatin1(kQueueWorkerErrorTag);
    // A worker that throws ends without its stop sequence; a stop handshake then waits its full time.
    guarded(tag, [this, generation] {
        QueueWorker(m_context, m_ui, m_registry, m_gateway, m_recorder, m_pacer, m_clock, m_gate, generation)
            .WorkerLoop();
        // Only a worker that ended as asked is off the watch: one that an exception ended stays
        // due, and past its bound counts as stuck.
        if (m_gate.isCurrent(generation))
            m_context.WorkerAlive.ended();
    });
    // Also the connections of a worker that a newer one replaced.
    guarded(tag, [this] { m_registry.closeThreadConnections(); });
}

std::chrono::milliseconds DispatchService::workerPassBound() const
{
    // One pass (or one row of a visit that sends several, or one earlier row's write-back tried
    // again) opens at most two ERP connections, the turn's and the write-back's, and runs at most
    // ten statements (eight, and the question for the database's code page each connection asks
    // once it is open), each of which a server that stops answering holds for twice its limit (the
    // limit, then as long for the cancel); it makes at most one gateway call.
    using std::chrono::seconds;
    return 2 * seconds(m_context.ErpLoginTimeout.load()) + 20 * seconds(m_context.ErpQueryTimeout.load()) +
           m_gateway.exchangeBound() + kWorkerPassRest;
}

bool DispatchService::StopWorker()
{
    if (m_context.ServiceState == kServiceOff)
        return true;
    m_context.WorkerStop = kWorkerStopRequested;
    // Fifteen whole seconds of the tick counter from the second the wait starts in.
    const std::int64_t deadline = std::int64_t{m_clock.wholeSecond() + kStopWaitSeconds} * 1000;
    for (;;) {
        const std::uint64_t seen = m_context.WorkerWake.count();
        if (m_context.WorkerStop == kWorkerStopped || m_clock.tickMs() >= deadline)
            break;
        m_clock.waitUntil(deadline, m_context.WorkerWake, seen);
    }
    const bool acknowledged = m_context.WorkerStop == kWorkerStopped;
    if (acknowledged)
        joinStoppedWorkers();
    return acknowledged;
}

void DispatchService::joinStoppedWorkers()
{
    // Workers that have ended are joined, and so is the newest once it has acknowledged a stop, as
    // it only has to return. An abandoned one stays until it ends or the service shuts down.
    std::vector<WorkerThread> ending;
    {
        std::lock_guard lock(m_threadsMutex);
        const bool acknowledged = m_context.WorkerStop == kWorkerStopped;
        const std::uint64_t newest = m_workers.empty() ? 0 : m_workers.back().generation;
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            if (it->thread.finished() || (acknowledged && it->generation == newest)) {
                ending.push_back(std::move(*it));
                it = m_workers.erase(it);
            } else {
                ++it;
            }
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + kAcknowledgedWorkerGrace;
    for (WorkerThread& worker : ending) {
        if (!worker.thread.joinUntil(deadline)) {
            std::lock_guard lock(m_threadsMutex);
            m_workers.push_back(std::move(worker));
        }
    }
}

} // namespace muhe
