#include "dispatch/queueworker.h"

#include "app/appcontext.h"
#include "app/clock.h"
#include "app/wakesignal.h"
#include "data/connections/connectionregistry.h"
#include "data/connections/databaseerror.h"
#include "data/connections/secretredaction.h"
#include "data/erp/accountdiscovery.h"
#include "data/erp/ledgeredsendresultrecorder.h"
#include "dispatch/gatewayclient.h"
#include "dispatch/gatewaysendwindow.h"
#include "dispatch/progressmarks.h"
#include "dispatch/queuerows.h"
#include "dispatch/sendpacer.h"
#include "dispatch/serviceui.h"
#include "dispatch/windowedburst.h"
#include "dispatch/workergate.h"
#include "http/httptransfer.h"
#include "odbc/odbccolumn.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace muhe {

namespace {
// A row read in one step goes out on the next pass, this much later.
constexpr auto kSubmitDelay = std::chrono::milliseconds(200);

std::int64_t secondStartMs(std::int32_t second)
{
    return std::int64_t{second} * 1000;
}

// At most this many rows are read at once to find one to send behind rows that are passed over.
constexpr int kMaxRowsRead = 256;
// After this many failed write-backs of one sent row, the journal names it.
constexpr int kWriteBackFailuresNamed = 10;
// Unusable rows remembered as journaled; beyond this the memory starts afresh.
constexpr qsizetype kMaxReportedUnusable = 10000;
} // namespace

QueueWorker::QueueWorker(AppContext& context, ServiceUi& ui, ConnectionRegistry& registry, GatewayClient& gateway,
                         LedgeredSendResultRecorder& writeBack, SendPacer& pacer, Clock& clock, WorkerGate& gate,
                         std::uint64_t generation)
    : m_context(context)
    , m_ui(ui)
    , m_registry(registry)
    , m_gateway(gateway)
    , m_writeBack(writeBack)
    , m_pacer(pacer)
    , m_clock(clock)
    , m_gate(gate)
    , m_generation(generation)
{}

QueueWorker::~QueueWorker() = default;

bool QueueWorker::current() const
{
    return m_gate.isCurrent(m_generation);
}

void QueueWorker::journal(JournalKind kind, const QString& remark)
{
    if (current())
        m_ui.journalEvent(kind, QString(), QString(), remark);
}

void QueueWorker::WorkerLoop()
{
    // WorkerStop was reset before this thread started; a stop requested since then ends the
    // worker right after its start row.
    m_loaded.reset();
    m_context.RowLoaded = false;
    m_lastMinuteMark = m_lastStepSecond = m_lastMarkSecond = m_clock.wholeSecond();
    journal(JournalKind::Started, QStringLiteral("启动服务！"));
    m_progressMarks.clear();

    for (;;) {
        m_context.WorkerAlive.renew(m_clock);
        // Taken before the stop request and the state are looked at: a change from here on ends
        // the wait below, so a stop is acknowledged at once.
        const std::uint64_t seen = m_context.WorkerWake.count();
        if (m_context.WorkerStop != kWorkerRuns || !current())
            break;
        if (m_context.RowLoaded) {
            m_clock.pause(kSubmitDelay);
            submitLoadedRow();
            if (current())
                m_context.RowLoaded = false;
            continue;
        }
        const int state = passWithoutRow();
        if (!current() || m_context.RowLoaded)
            continue;
        m_clock.waitUntil(nextDueMs(state), m_context.WorkerWake, seen);
    }
    if (current())
        stopSequence();
    else
        endTurn(); // a newer worker has taken over; this one leaves without a word
}

int QueueWorker::passWithoutRow()
{
    const int state = m_context.ServiceState;
    bool loaded = false;
    if (state == kServicePolling) {
        m_pollSecond = m_clock.wholeSecond();
        if ((m_nextStepAtOnce || m_pollSecond - m_lastStepSecond >= 2) && m_context.ServiceState == kServicePolling &&
            current())
            loaded = pollingStep();
        else
            WorkerTick(kWaitingMarkSeconds, kWaitingMark);
    } else if (state == kServiceOff) {
        WorkerTick(kMarkSeconds, kStoppedMark);
    } else {
        WorkerTick(kMarkSeconds, kStepMark);
    }
    if (current()) {
        m_context.RowLoaded = loaded;
        m_ui.showStateAndMarks(m_progressMarks);
    }
    return state;
}

std::int64_t QueueWorker::nextDueMs(int state) const
{
    // The next polling step, marks change or minute mark, at the start of its whole second. A
    // time already past means at once: a step and a tick due together come one after the other.
    if (state == kServicePolling && m_nextStepAtOnce)
        return 0;
    std::int64_t due = secondStartMs(m_lastMinuteMark + 60);
    if (state == kServicePolling) {
        due = std::min(due, secondStartMs(m_lastStepSecond + 2));
        due = std::min(due, secondStartMs(m_lastMarkSecond + kWaitingMarkSeconds));
    } else {
        due = std::min(due, secondStartMs(m_lastMarkSecond + kMarkSeconds));
    }
    return due;
}

void QueueWorker::submitLoadedRow()
{
    const int rowsPerVisit = m_context.RowsPerVisit;
    int rowsGone = 0; // rows of the burst seen to have left the queue
    bool readFailed = false;
    if (rowsPerVisit > 1 && m_context.InFlight > 1 && m_turn && m_loaded && m_context.ServiceState == kServiceRowRead)
        runWindowedBurst(&rowsGone, &readFailed);
    else
        runBurst(rowsPerVisit, &rowsGone, &readFailed);
    // A failed read closes the connection, as in a polling step, and with its session the lock.
    endTurn(readFailed);
    if (readFailed) {
        journal(JournalKind::Reminder, QStringLiteral("读取数据错误"));
        return;
    }
    // While bursts move rows, the next account set's turn comes at once, not at the next polling
    // step, and so do the other turns of the cycle: the two seconds between steps are for cycles
    // that find nothing to send. A burst that moved nothing (its row's write-back keeps failing)
    // waits like an idle visit.
    if (rowsPerVisit > 1 && rowsGone > 0 && m_context.ServiceState == kServicePolling && current()) {
        m_nextStepAtOnce = true;
        m_cycleMovedRows = true;
    }
}

void QueueWorker::runBurst(int rowsPerVisit, int* rowsGone, bool* readFailed)
{
    // One visit, one connection to the gateway; a single row goes on one of its own.
    const std::unique_ptr<HttpConnection> gatewayConnection =
        rowsPerVisit > 1 ? std::make_unique<HttpConnection>() : nullptr;
    for (int rows = 1;; ++rows) {
        if (rows > 1)
            m_context.WorkerAlive.renew(m_clock);
        const std::optional<int> submitted = submitRow(gatewayConnection.get());
        if (!submitted || rows >= rowsPerVisit || !burstGoesOn())
            break;
        std::optional<int> next;
        try {
            if (const std::optional<PendingRow> row = readTopRow(true)) {
                m_loaded = row->message();
                next = row->smsId;
            }
        } catch (const std::exception&) {
            *readFailed = true;
            break;
        }
        // The lowest pending row is the one just sent when its write-back failed: it waits for
        // the next visit, where the ledger keeps it from going out again.
        if (next == submitted)
            break;
        ++*rowsGone;
        if (!next)
            break;
        m_context.ServiceState = kServiceRowRead;
    }
}

void QueueWorker::runWindowedBurst(int* rowsGone, bool* readFailed)
{
    const SentMessage first = *std::exchange(m_loaded, std::nullopt);
    WindowedBurst burst(m_context, m_ui, m_gateway, m_writeBack, m_pacer, m_clock, m_gate, m_generation, *m_turn,
                        WindowedBurst::RowChecks{[this](const PendingRow& row) { noteUnusableRow(row); },
                                                 [this](const PendingRow& row) {
                                                     return settleSentRow(row);
                                                 }});
    // Made once, and kept: its connections to the gateway serve every burst of this worker.
    if (!m_sendWindow)
        m_sendWindow = std::make_unique<GatewaySendWindow>(m_context, m_gateway, m_context.InFlight);
    WindowedBurst::Outcome outcome;
    // Under the submission lock throughout: a newer worker submits nothing before the answers in
    // flight are in the ledger.
    m_gate.submitIfCurrent(m_generation, [&] { outcome = burst.run(first, *m_sendWindow); });
    *rowsGone = outcome.rowsGone;
    *readFailed = outcome.readFailed;
}

std::optional<int> QueueWorker::submitRow(HttpConnection* gatewayConnection)
{
    const std::optional<SentMessage> row = std::exchange(m_loaded, std::nullopt);
    if (m_context.ServiceState == kServiceRowRead && row && !row->content.isEmpty() && !row->mobile.isEmpty()) {
        m_gate.submitIfCurrent(m_generation, [&] { submit(*row, gatewayConnection); });
        return row->smsId;
    }
    if (current()) {
        m_context.ServiceState = kServicePolling;
        journal(JournalKind::Reminder, QStringLiteral("数据为空！"));
    }
    return std::nullopt;
}

bool QueueWorker::burstGoesOn() const
{
    // A failed send leaves kServiceGatewayFailed (or kServiceRowRead for an answer that could not
    // be read), and the pause that follows belongs to the worker's loop. A failed write-back
    // discards the turn's connection, and with it the account set's lock.
    return m_context.ServiceState == kServicePolling && m_context.WorkerStop == kWorkerRuns && current() && m_turn &&
           !m_turn->brokenOff();
}

void QueueWorker::submit(const SentMessage& row, HttpConnection* gatewayConnection)
{
    using Revisit = LedgeredSendResultRecorder::Revisit;
    PooledConnection* erpConnection = m_turn ? &m_turn->connection() : nullptr;
    switch (m_writeBack.revisit(row, erpConnection)) {
    case Revisit::NotSent:
        // A stop while waiting for the slot leaves the row pending, unsent.
        if (!m_pacer.waitForSlot(m_context.WorkerWake,
                                 [this] { return m_context.WorkerStop != kWorkerRuns || !current(); }))
            return;
        m_gateway.CallGateway(GatewayAction::Send, row.mobile, row.content, row.smsId, gatewayConnection,
                              erpConnection);
        return;
    case Revisit::WrittenBack:
        m_context.ServiceState = kServicePolling;
        m_ui.journalEvent(JournalKind::Reminder, row.mobile, row.content, QStringLiteral("此前已发送，现已补回写ERP"));
        return;
    case Revisit::StillNotWrittenBack:
        // The error log says why; the row is visited again in turn, and never sent twice.
        m_context.ServiceState = kServicePolling;
        return;
    }
}

bool QueueWorker::pollingStep()
{
    m_progressMarks = NextMarks(kStepMark, m_progressMarks);
    m_lastStepSecond = m_pollSecond;
    m_nextStepAtOnce = false;
    try {
        const AccountSets sets = m_context.Accounts.get();
        if (sets.ids.isEmpty()) {
            m_context.CurAccountName = QStringLiteral("请配置数据库");
            m_ui.showAccountAndState();
            return false;
        }
        const int cursor = m_context.AccountCursor;
        // A cursor past the end (the lists were replaced by shorter ones) resets like one at the end.
        if (cursor >= sets.ids.size()) {
            m_context.AccountCursor = 0;
            // A cycle whose bursts moved rows starts again at once.
            m_nextStepAtOnce = std::exchange(m_cycleMovedRows, false);
            return false;
        }
        if (cursor < 0 || cursor >= sets.names.size())
            throw DatabaseError(QStringLiteral("账套序号 %1 超出账套列表").arg(cursor));
        m_context.CurSysInfoId = sets.ids.at(cursor);
        m_context.CurAccountName = sets.names.at(cursor);
        m_context.CurAccountBusy = false;
        m_ui.showAccountAndState();
        if (!current())
            return false;
        m_context.AccountCursor = cursor + 1;

        const QString definitionName = accountDefinitionName(m_context, m_context.CurSysInfoId);
        m_turn.emplace(m_registry, m_gate, m_generation, definitionName, m_context.AppDir, m_context.CurSysInfoId);
        m_passedThisTurn.clear();
        // A look before the lock: an empty queue, what most steps find, then costs no lock calls.
        // The row that goes out is the one read again under the lock.
        const std::optional<PendingRow> looked = readTopRow(false);
        const std::optional<int> lookedAt = looked ? looked->smsId : std::nullopt;
        m_context.Outages.reached(m_context.AppDir, accountSetOutage());
        m_writeBack.forgetLeftRows(lookedAt);
        if (!lookedAt) {
            // An empty queue in a cycle whose bursts move rows is passed at once: only a cycle
            // that moved nothing waits its two seconds a step.
            m_nextStepAtOnce = m_cycleMovedRows;
            endTurn();
            return false;
        }
        if (!m_turn->lock()) {
            m_context.CurAccountBusy = true;
            m_ui.showAccountAndState();
            if (m_context.RowsPerVisit > 1) {
                // Another instance is in a burst here: the next account set may have rows nobody
                // sends yet, so its turn comes at once. A cycle of held sets ends with the cursor
                // reset, which waits its two seconds unless this worker's bursts moved rows.
                m_nextStepAtOnce = true;
                endTurn();
                return false;
            }
            // Another instance is on this account set, likely in step with this one: instances
            // on one machine step at the same whole seconds and visit the sets in the same order,
            // so one would find the other there first every time. Visiting this set once more
            // on the next step puts the two on different sets from then on; only once, so that a
            // set held for long costs one step per cycle, not the others' turns.
            if (!std::exchange(m_revisitedBusySet, true)) {
                int next = cursor + 1;
                m_context.AccountCursor.compare_exchange_strong(next, cursor);
            } else {
                m_revisitedBusySet = false;
            }
            endTurn();
            return false;
        }
        m_revisitedBusySet = false;
        // Rows sent before have their write-back tried again here, and the rows behind them go on.
        const std::optional<PendingRow> top = readTopRow(true);
        if (m_lowestPending != lookedAt)
            m_writeBack.forgetLeftRows(m_lowestPending);
        if (!top || !current()) {
            m_nextStepAtOnce = m_cycleMovedRows;
            endTurn();
            return false;
        }
        m_loaded = top->message();
        m_context.ServiceState = kServiceRowRead;
        return true;
    } catch (const std::exception& error) {
        // A failed lock call counts as a failed read; the broken connection goes, and with its
        // session any lock it held. The journal row comes at every step, the reason only when
        // the account set is lost.
        endTurn(true);
        if (current())
            m_context.Outages.lost(m_context.AppDir, accountSetOutage(),
                                   withoutSecret(QString::fromUtf8(error.what()), accountSetPassword()));
        journal(JournalKind::Reminder, QStringLiteral("读取数据错误"));
        return false;
    }
}

OutageLog::Subject QueueWorker::accountSetOutage() const
{
    return OutageLog::accountSet(m_context.CurSysInfoId, m_context.CurAccountName.get());
}

QString QueueWorker::accountSetPassword() const
{
    const std::optional<ConnectionDefinition> definition =
        m_registry.definition(accountDefinitionName(m_context, m_context.CurSysInfoId));
    return definition ? definition->value(QStringLiteral("Password")) : QString();
}

std::optional<PendingRow> QueueWorker::readTopRow(bool settleSentRows)
{
    const QString& definition = m_turn->definitionName();
    int wanted = 1 + m_rowsAhead.value(definition);
    for (;;) {
        const std::vector<PendingRow> rows = m_turn->pendingRows(std::min(wanted, kMaxRowsRead));
        m_lowestPending.reset();
        int ahead = 0;
        for (const PendingRow& row : rows) {
            if (!row.usable()) {
                noteUnusableRow(row);
                ++ahead;
                continue;
            }
            if (!m_lowestPending)
                m_lowestPending = row.smsId;
            if (m_passedThisTurn.contains(*row.smsId) || (settleSentRows && settleSentRow(row))) {
                ++ahead;
                continue;
            }
            m_rowsAhead[definition] = ahead;
            return row;
        }
        m_rowsAhead[definition] = ahead;
        // All rows read were passed over: more may wait behind them.
        if (static_cast<int>(rows.size()) < wanted || wanted >= kMaxRowsRead)
            return std::nullopt;
        wanted = std::min(wanted * 2, kMaxRowsRead);
    }
}

bool QueueWorker::settleSentRow(const PendingRow& row)
{
    using Revisit = LedgeredSendResultRecorder::Revisit;
    // On a connection of its own: a write-back that fails ends neither the turn nor its connection.
    const Revisit revisit = m_writeBack.revisit(row.message(), nullptr);
    if (revisit == Revisit::NotSent)
        return false;
    m_context.WorkerAlive.renew(m_clock);
    if (revisit == Revisit::WrittenBack) {
        if (current())
            m_ui.journalEvent(JournalKind::Reminder, row.mobile, row.content,
                              QStringLiteral("此前已发送，现已补回写ERP"));
    } else if (m_writeBack.failedWriteBacks(*row.smsId) == kWriteBackFailuresNamed && current()) {
        // The error log has every failure; the journal names a row that keeps failing, once.
        m_ui.journalEvent(JournalKind::Reminder, row.mobile, row.content,
                          QStringLiteral("smsid %1 已发送，但回写ERP已失败%2次：%3。此行不会再发送，回写仍在重试，"
                                         "其后的短信照常发送")
                              .arg(*row.smsId)
                              .arg(kWriteBackFailuresNamed)
                              .arg(m_writeBack.lastFailure()));
    }
    m_passedThisTurn.insert(*row.smsId);
    return true;
}

void QueueWorker::noteUnusableRow(const PendingRow& row)
{
    const QString identity =
        m_turn->definitionName() + QChar(0) + row.keyText + QChar(0) + row.mobile + QChar(0) + row.content;
    if (m_reportedUnusable.contains(identity))
        return;
    if (m_reportedUnusable.size() >= kMaxReportedUnusable)
        m_reportedUnusable.clear();
    m_reportedUnusable.insert(identity);
    const QString remark =
        row.readable
            ? QStringLiteral("此行的 smsid “%1” 不是有效的32位整数：不发送，也不回写，其后的短信照常发送")
                  .arg(row.keyText)
            : QStringLiteral("此行的内容超过 %1 MiB，不能读取（smsid %2）：不发送，也不回写，其后的短信照常发送")
                  .arg(kMaxColumnBytes >> 20)
                  .arg(row.keyText);
    if (current())
        m_ui.journalEvent(JournalKind::Reminder, row.mobile, row.content, remark);
}

void QueueWorker::endTurn(bool broken)
{
    if (!m_turn)
        return;
    if (broken)
        m_turn->breakOff();
    m_turn.reset();
}

void QueueWorker::WorkerTick(int interval, int mode)
{
    const std::int32_t t = m_clock.wholeSecond();
    if (t - m_lastMarkSecond >= interval) {
        m_progressMarks = NextMarks(mode, m_progressMarks);
        m_lastMarkSecond = t;
    }
    if (t - m_lastMinuteMark >= 60 && current()) {
        m_lastMinuteMark = t;
        m_context.ServiceState = kServicePolling;
        if (mode == 2)
            journal(JournalKind::Anomaly, QStringLiteral("自动重启服务！"));
        rediscoverWhileEmpty();
    }
}

void QueueWorker::rediscoverWhileEmpty()
{
    // A discovery that failed at start (the ERP not up yet, xt_sysinfo missing for a moment)
    // would otherwise leave the service idle for good.
    if (m_context.ErpLoginOk && m_context.accountIds().isEmpty())
        m_registry.RegisterConnectionDefs();
}

void QueueWorker::stopSequence()
{
    endTurn();
    m_context.CurAccountName = QString();
    m_context.CurAccountBusy = false;
    journal(JournalKind::Stopped, QStringLiteral("停止服务！"));
    try {
        m_registry.closeThreadConnections();
    } catch (...) {
        // Closing at the end is best effort; the acknowledgement below must still come.
    }
    m_context.WorkerStop = kWorkerStopped;
}

} // namespace muhe
