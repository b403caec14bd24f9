#include "dispatch/dispatchservice.h"

#include "app/appcontext.h"
#include "app/clock.h"
#include "app/dailylog.h"
#include "data/connectionregistry.h"
#include "data/databaseerror.h"
#include "data/dbconfigstore.h"
#include "dispatch/queueworker.h"
#include "dispatch/serviceui.h"

namespace muhe {

namespace {
constexpr int kStopWaitSeconds = 15;
constexpr auto kStopPollInterval = std::chrono::milliseconds(5);

// Takes the threads out of the list under the lock and joins them outside it.
template <typename Owned> void joinAll(std::mutex& mutex, std::vector<Owned>& owned)
{
    std::vector<Owned> taken;
    {
        std::lock_guard lock(mutex);
        taken.swap(owned);
    }
    for (auto& item : taken)
        item.thread.join();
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
{}

DispatchService::~DispatchService()
{
    waitForSwitches();
    // Whatever still runs is made stale: it polls, submits and journals no more and ends.
    m_context.WorkerStop = 1;
    m_gate.closeAll();
    joinAll(m_threadsMutex, m_workers);
}

ServiceButtonState DispatchService::buttonState(bool serviceOn)
{
    if (serviceOn)
        return {QStringLiteral("已启动服务"), 0};
    return {QStringLiteral("已停止服务"), 1};
}

void DispatchService::SwitchService(bool serviceOn, std::function<void()> finished)
{
    m_serviceOn = serviceOn;
    m_context.ServiceText = buttonState(serviceOn).caption;
    if (serviceOn && m_context.accountIds().isEmpty())
        m_ui.journalEvent(JournalKind::Reminder, QString(), QString(), QStringLiteral("请配置数据库"));

    std::lock_guard lock(m_threadsMutex);
    // Switches that have finished are joined here, so that threads do not pile up.
    for (auto it = m_controllers.begin(); it != m_controllers.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = m_controllers.erase(it);
        } else {
            ++it;
        }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_controllers.push_back({done, std::thread([this, serviceOn, done, finished = std::move(finished)] {
                                 {
                                     std::lock_guard switching(m_switchMutex);
                                     ServiceStartStop(serviceOn);
                                 }
                                 if (finished)
                                     finished();
                                 *done = true;
                             })});
}

void DispatchService::waitForSwitches()
{
    joinAll(m_threadsMutex, m_controllers);
}

void DispatchService::ServiceStartStop(bool serviceOn)
{
    try {
        if (serviceOn)
            startService();
        else
            stopService();
    } catch (const std::exception& error) {
        WriteErrorLog(m_context.AppDir, m_context.CurSysInfoId, -1, QStringLiteral("S_10003"),
                      QString::fromStdString(error.what()));
    }
    m_registry.closeThreadConnections();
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
    m_context.GwAccount = settings.account;
    m_context.GwPassword = settings.password;
    m_context.GwAccessCode = settings.accessCode;
    m_context.GwSignature = settings.signature;
    m_context.GwType = settings.type;

    if (settings.complete()) {
        m_context.ServiceState = 1;
        m_context.GwStateText = QStringLiteral("发送中");
        m_context.BalanceText = QStringLiteral("未知");
        m_gateway.CallGateway(GatewayAction::Balance, QString(), QString(), -1);
        StartWorker();
    } else {
        m_context.ServiceState = 0;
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
    m_context.ServiceState = 0;
    m_context.GwStateText = QStringLiteral("已停止");
    m_ui.showAccountAndState();
    m_ui.hideWaitLoading();
}

void DispatchService::StartWorker()
{
    joinStoppedWorkers();
    const std::uint64_t generation = m_gate.open();
    std::lock_guard lock(m_threadsMutex);
    m_workers.push_back({generation, std::thread([this, generation] {
                             QueueWorker worker(m_context, m_ui, m_registry, m_gateway, m_recorder, m_clock, m_gate,
                                                generation);
                             worker.WorkerLoop();
                         })});
}

bool DispatchService::StopWorker()
{
    if (m_context.ServiceState == 0)
        return true;
    m_context.WorkerStop = 1;
    const std::int32_t start = m_clock.wholeSecond();
    while (m_context.WorkerStop != 2 && m_clock.wholeSecond() - start < kStopWaitSeconds)
        m_clock.pause(kStopPollInterval);
    const bool acknowledged = m_context.WorkerStop == 2;
    if (acknowledged)
        joinStoppedWorkers();
    return acknowledged;
}

void DispatchService::joinStoppedWorkers()
{
    // A worker that acknowledged the stop is about to return; one that was abandoned is left to
    // end by itself and is joined at destruction.
    std::vector<WorkerThread> finished;
    {
        std::lock_guard lock(m_threadsMutex);
        if (m_context.WorkerStop != 2 || m_workers.empty())
            return;
        const std::uint64_t newest = m_workers.back().generation;
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            if (it->generation == newest) {
                finished.push_back(std::move(*it));
                it = m_workers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& worker : finished)
        worker.thread.join();
}

} // namespace muhe
