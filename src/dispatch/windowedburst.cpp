#include "dispatch/windowedburst.h"

#include "app/appcontext.h"
#include "app/clock.h"
#include "data/connections/pooledconnection.h"
#include "data/erp/ledgeredsendresultrecorder.h"
#include "dispatch/accountsetturn.h"
#include "dispatch/gatewayclient.h"
#include "dispatch/gatewaysendwindow.h"
#include "dispatch/queuerows.h"
#include "dispatch/sendpacer.h"
#include "dispatch/serviceui.h"
#include "dispatch/workergate.h"

#include <algorithm>
#include <utility>

namespace muhe {

namespace {

// How long one wait for answers lasts before the worker reports that it is alive.
constexpr auto kAnswerWait = std::chrono::seconds(1);

} // namespace

WindowedBurst::WindowedBurst(AppContext& context, ServiceUi& ui, GatewayClient& gateway,
                             LedgeredSendResultRecorder& writeBack, SendPacer& pacer, Clock& clock,
                             const WorkerGate& gate, std::uint64_t generation, AccountSetTurn& turn, RowChecks checks)
    : m_context(context)
    , m_ui(ui)
    , m_gateway(gateway)
    , m_writeBack(writeBack)
    , m_pacer(pacer)
    , m_clock(clock)
    , m_gate(gate)
    , m_generation(generation)
    , m_turn(turn)
    , m_checks(std::move(checks))
{}

bool WindowedBurst::current() const
{
    return m_gate.isCurrent(m_generation);
}

bool WindowedBurst::stopStarting() const
{
    return m_halted || m_context.WorkerStop != kWorkerRuns || !current();
}

WindowedBurst::Outcome WindowedBurst::run(const SentMessage& first, GatewaySendWindow& window)
{
    m_ahead = {PendingRow{first.smsId, QString::number(first.smsId), first.mobile, first.content}};
    m_lastRead = first.smsId;
    m_firstSmsId = first.smsId;
    fill(window);
    while (window.inFlight() > 0)
        settle(window);
    writeBackTogether();
    if (m_stateAfterFailure)
        m_context.ServiceState = *m_stateAfterFailure;
    return m_outcome;
}

void WindowedBurst::fill(GatewaySendWindow& window)
{
    while (!stopStarting() && !window.full() && m_taken < m_context.RowsPerVisit) {
        std::optional<PendingRow> row;
        try {
            row = nextRow(window.width());
        } catch (const std::exception&) {
            m_outcome.readFailed = true;
            m_halted = true;
            return;
        }
        if (!row)
            return;
        ++m_taken;
        if (!take(*row, window))
            m_halted = true;
        // A row taken costs at most a write-back (of a row the ledger holds) and a slot's wait.
        m_context.WorkerAlive.renew(m_clock);
    }
}

std::optional<PendingRow> WindowedBurst::nextRow(int width)
{
    if (m_ahead.empty() && !m_queueEnded) {
        const std::vector<PendingRow> rows = m_turn.pendingRowsAfter(m_lastRead, width);
        m_context.WorkerAlive.renew(m_clock);
        m_ahead.assign(rows.begin(), rows.end());
        // The next read starts above the last exact key; a read that brings none (rows whose keys
        // are no 32-bit integers only) could not move on, and ends the burst.
        const auto exact = std::find_if(rows.rbegin(), rows.rend(), [](const PendingRow& r) { return r.smsId; });
        if (exact == rows.rend())
            m_queueEnded = true;
        else
            m_lastRead = *exact->smsId;
    }
    if (m_ahead.empty())
        return std::nullopt;
    PendingRow row = std::move(m_ahead.front());
    m_ahead.pop_front();
    return row;
}

bool WindowedBurst::take(const PendingRow& row, GatewaySendWindow& window)
{
    // A row that can never go out (its key, a column too long) is journaled and passed over.
    if (!row.usable()) {
        m_checks.noteUnusable(row);
        return true;
    }
    if (row.mobile.isEmpty() || row.content.isEmpty()) {
        m_context.ServiceState = kServicePolling;
        m_ui.journalEvent(JournalKind::Reminder, QString(), QString(), QStringLiteral("数据为空！"));
        return false;
    }
    // A row sent before has its write-back tried again, and is passed over; the first row was
    // looked at so by the read that found it.
    if (row.smsId != m_firstSmsId && m_checks.settleSent(row))
        return true;
    // A stop while waiting for the slot leaves the row pending, unsent.
    if (!m_pacer.waitForSlot(m_context.WorkerWake, [this] { return stopStarting(); }))
        return false;
    m_context.ServiceState = kServiceRowRead;
    window.start(row.message());
    return true;
}

namespace {

// The write-back of an answer whose message went into the ledger with the others taken with it:
// kept for the next batch of write-backs, or (the ledger could not take it) made at once.
class EnteredWriteBack final : public SendResultRecorder {
public:
    EnteredWriteBack(LedgeredSendResultRecorder& writeBack, bool entered, QList<SentMessage>& batch,
                     PooledConnection& turn)
        : m_writeBack(writeBack)
        , m_entered(entered)
        , m_batch(batch)
        , m_turn(turn)
    {}
    bool RecordSendResult(const SentMessage& message, SendOutcome outcome, PooledConnection*) override
    {
        if (outcome != SendOutcome::Success)
            return m_writeBack.RecordSendResult(message, outcome, &m_turn);
        if (!m_entered)
            return m_writeBack.writeBackEntered(message, false, &m_turn);
        m_batch.append(message);
        return true;
    }

private:
    LedgeredSendResultRecorder& m_writeBack;
    bool m_entered;
    QList<SentMessage>& m_batch;
    PooledConnection& m_turn;
};

} // namespace

void WindowedBurst::settle(GatewaySendWindow& window)
{
    const std::vector<GatewaySendWindow::Answer> answers = window.collect(kAnswerWait);
    // What the gateway accepted goes into the ledger first, in one go: from here on none of it
    // goes out twice, whatever happens.
    QList<SentMessage> accepted;
    for (const GatewaySendWindow::Answer& answer : answers) {
        if (answer.verdict.outcome == GatewayVerdict::Outcome::Success)
            accepted.append(answer.message);
        else
            m_halted = true;
    }
    const bool entered = m_writeBack.enterAccepted(accepted);
    // The next requests go out before the answers are published, so that the gateway does not
    // wait on the ERP's write-backs.
    fill(window);
    EnteredWriteBack writeBack(m_writeBack, entered, m_toWriteBack, m_turn.connection());
    for (const GatewaySendWindow::Answer& answer : answers) {
        m_gateway.settleSend(answer.message, answer.verdict, &writeBack);
        m_context.WorkerAlive.renew(m_clock);
        if (answer.verdict.outcome == GatewayVerdict::Outcome::Success)
            ++m_outcome.rowsGone;
        else if (!m_stateAfterFailure)
            m_stateAfterFailure = m_context.ServiceState.load();
    }
    if (m_toWriteBack.size() >= window.width() || window.inFlight() == 0)
        writeBackTogether();
    m_context.WorkerAlive.renew(m_clock);
}

void WindowedBurst::writeBackTogether()
{
    if (m_toWriteBack.isEmpty())
        return;
    // A batch that fails stays in the ledger, for the write-backs one by one at the next visit;
    // the connection it failed on goes when the turn ends, and no more requests start.
    if (!m_writeBack.writeBackEnteredTogether(std::exchange(m_toWriteBack, {}), m_turn.connection()))
        m_halted = true;
}

} // namespace muhe
