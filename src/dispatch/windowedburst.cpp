#include "dispatch/windowedburst.h"

#include "app/appcontext.h"
#include "app/clock.h"
#include "data/ledgeredsendresultrecorder.h"
#include "data/pooledconnection.h"
#include "dispatch/gatewayclient.h"
#include "dispatch/gatewaysendwindow.h"
#include "dispatch/queuerows.h"
#include "dispatch/sendpacer.h"
#include "dispatch/serviceui.h"
#include "dispatch/workergate.h"

#include <utility>

namespace muhe {

namespace {

// How long one wait for answers lasts before the worker reports that it is alive.
constexpr auto kAnswerWait = std::chrono::seconds(1);

} // namespace

WindowedBurst::WindowedBurst(AppContext& context, ServiceUi& ui, GatewayClient& gateway,
                             LedgeredSendResultRecorder& writeBack, SendPacer& pacer, Clock& clock,
                             const WorkerGate& gate, std::uint64_t generation, PooledConnection& turn)
    : m_context(context)
    , m_ui(ui)
    , m_gateway(gateway)
    , m_writeBack(writeBack)
    , m_pacer(pacer)
    , m_clock(clock)
    , m_gate(gate)
    , m_generation(generation)
    , m_turn(turn)
{}

bool WindowedBurst::current() const
{
    return m_gate.isCurrent(m_generation);
}

bool WindowedBurst::stopStarting() const
{
    return m_halted || m_context.WorkerStop != 0 || !current() || m_turn.discarded();
}

WindowedBurst::Outcome WindowedBurst::run(const SentMessage& first, GatewaySendWindow& window)
{
    m_ahead = {first};
    m_lastRead = first.smsId;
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
        std::optional<SentMessage> row;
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

std::optional<SentMessage> WindowedBurst::nextRow(int width)
{
    if (m_ahead.isEmpty() && !m_queueEnded) {
        m_ahead = readRowsAfter(m_turn, m_lastRead, width);
        m_context.WorkerAlive.renew(m_clock);
        if (m_ahead.isEmpty())
            m_queueEnded = true;
        else
            m_lastRead = m_ahead.last().smsId;
    }
    if (m_ahead.isEmpty())
        return std::nullopt;
    return m_ahead.takeFirst();
}

bool WindowedBurst::take(const SentMessage& row, GatewaySendWindow& window)
{
    if (row.mobile.isEmpty() || row.content.isEmpty()) {
        m_context.ServiceState = 1;
        m_ui.journalEvent(JournalKind::Reminder, QString(), QString(), QStringLiteral("数据为空！"));
        return false;
    }
    using Revisit = LedgeredSendResultRecorder::Revisit;
    switch (m_writeBack.revisit(row)) {
    case Revisit::NotSent:
        // A stop while waiting for the slot leaves the row pending, unsent.
        if (!m_pacer.waitForSlot(m_context.WorkerWake, [this] { return stopStarting(); }))
            return false;
        m_context.ServiceState = 2;
        window.start(row);
        return true;
    case Revisit::WrittenBack:
        ++m_outcome.rowsGone;
        m_ui.journalEvent(JournalKind::Reminder, row.mobile, row.content, QStringLiteral("此前已发送，现已补回写ERP"));
        return true;
    case Revisit::StillNotWrittenBack:
        // The error log says why; the write-back failed on the turn's connection, which is gone.
        return !m_turn.discarded();
    }
    return true;
}

namespace {

// The write-back of an answer whose message went into the ledger with the others taken with it:
// kept for the next batch of write-backs, or (the ledger could not take it) made at once.
class EnteredWriteBack final : public SendResultRecorder {
public:
    EnteredWriteBack(LedgeredSendResultRecorder& writeBack, bool entered, QList<SentMessage>& batch)
        : m_writeBack(writeBack)
        , m_entered(entered)
        , m_batch(batch)
    {}
    bool RecordSendResult(const SentMessage& message, SendOutcome outcome) override
    {
        if (outcome != SendOutcome::Success)
            return m_writeBack.RecordSendResult(message, outcome);
        if (!m_entered)
            return m_writeBack.writeBackEntered(message, false);
        m_batch.append(message);
        return true;
    }

private:
    LedgeredSendResultRecorder& m_writeBack;
    bool m_entered;
    QList<SentMessage>& m_batch;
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
    EnteredWriteBack writeBack(m_writeBack, entered, m_toWriteBack);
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
    // After a failed write-back the turn's connection is gone: what waits stays in the ledger, for
    // the next visit.
    if (m_toWriteBack.isEmpty() || m_turn.discarded())
        return;
    m_writeBack.writeBackEnteredTogether(std::exchange(m_toWriteBack, {}), m_turn);
}

} // namespace muhe
