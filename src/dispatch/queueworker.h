#pragma once

#include "app/outagelog.h"
#include "data/erp/sendresult.h"
#include "dispatch/accountsetturn.h"
#include "dispatch/journal.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace muhe {

class AppContext;
class Clock;
class ConnectionRegistry;
class GatewayClient;
class GatewaySendWindow;
class HttpConnection;
class LedgeredSendResultRecorder;
struct PendingRow;
class SendPacer;
class ServiceUi;
class WorkerGate;

inline constexpr auto kQueueQuery = "select top 1 * from oa_sms where billstate=0 and sendtimes<4 order by smsid asc";
// The error-log tag of what goes wrong in the worker's thread.
inline constexpr auto kQueueWorkerErrorTag = "S_10005";

// One run of the queue worker: visits the account sets in turn, one polling step at least two
// whole seconds apart, reads the lowest pending row of one queue per step and submits it on the
// next pass; a row the gateway accepted before is not sent again, only written back. After a
// gateway failure it polls again only from its next minute mark. It ends when WorkerStop is
// requested (acknowledging with kWorkerStopped), or silently once a newer worker has started.
// Whoever starts it resets WorkerStop to kWorkerRuns before, so that no stop is lost.
//
// With RowsPerVisit above 1, a visit whose row went out reads the next row of the same queue at
// once and sends it without the submit delay, up to RowsPerVisit rows: a burst. It ends sooner
// when the queue is empty, a send fails (the pause after a failure follows as usual), a row stays
// pending after its send (its write-back failed), or a stop comes; the visits go on in turn as
// before, the next one at once while bursts move rows. With InFlight above 1 a burst keeps that
// many sends in flight (WindowedBurst); with 1 they go one after the other on one kept connection
// to the gateway. Every send, in a burst or not, waits for its slot of the process's SendPacer
// ([Dispatch] MaxRate).
//
// With several instances on one ERP, an account set's turn runs under its lock (AccountSetLock),
// taken before the queue is read and released when the turn is over: after the submissions and
// write-backs, or at once when there is no row. The write-backs and the burst's reads go out on
// the turn's connection. An account set whose lock another instance holds is skipped in this pass.
//
// Between passes it sleeps until the next step, marks change or minute mark is due, each at the
// start of its whole second; a change of WorkerStop or ServiceState, or a newer worker, wakes it
// at once (through WorkerWake).
class QueueWorker {
public:
    QueueWorker(AppContext& context, ServiceUi& ui, ConnectionRegistry& registry, GatewayClient& gateway,
                LedgeredSendResultRecorder& writeBack, SendPacer& pacer, Clock& clock, WorkerGate& gate,
                std::uint64_t generation);
    ~QueueWorker();
    QueueWorker(const QueueWorker&) = delete;
    QueueWorker& operator=(const QueueWorker&) = delete;

    void WorkerLoop();

private:
    // Timekeeping on passes without a polling step: progress marks of `mode` (kStepMark,
    // kWaitingMark, kStoppedMark) every `interval` seconds, and the minute mark. While no account
    // set is known, the minute mark also runs the discovery again.
    void WorkerTick(int interval, int mode);
    bool current() const;
    // A pass without a loaded row: a polling step when one is due, else the timekeeping. Returns
    // the state it acted on.
    int passWithoutRow();
    // When the next pass in `state` has something to do, on the tick counter.
    std::int64_t nextDueMs(int state) const;
    bool pollingStep();
    // Reads the lowest pending row on the turn's connection that is to go out now; none when there
    // is none. Rows whose key or content cannot be used are passed
    // over (journaled once), so are rows sent before whose write-back was tried again in this turn;
    // with `settleSentRows` a row the ledger holds has its write-back tried again here and is
    // passed over too. m_lowestPending tells the lowest usable row seen.
    std::optional<PendingRow> readTopRow(bool settleSentRows);
    // A row the gateway accepted before: only its write-back is tried again. True when it was one.
    bool settleSentRow(const PendingRow& row);
    void noteUnusableRow(const PendingRow& row);
    // Ends the account set's turn; `broken`: its connection may be broken and is closed.
    void endTurn(bool broken = false);
    // Submits the loaded row and, in a burst, the rows after it; ends the turn.
    void submitLoadedRow();
    // A burst one send after the other (RowsPerVisit 1: the loaded row alone).
    void runBurst(int rowsPerVisit, int* rowsGone, bool* readFailed);
    // A burst with several sends in flight ([Dispatch] InFlight above 1).
    void runWindowedBurst(int* rowsGone, bool* readFailed);
    // Submits the loaded row; its sms id, or none when it was unusable.
    std::optional<int> submitRow(HttpConnection* gatewayConnection);
    void submit(const SentMessage& row, HttpConnection* gatewayConnection);
    // Whether a burst may go on after a row that went out.
    bool burstGoesOn() const;
    void journal(JournalKind kind, const QString& remark);
    // The account set of the step, as the outage log names it, and its password, which the
    // driver's words must not carry into the log.
    OutageLog::Subject accountSetOutage() const;
    QString accountSetPassword() const;
    void stopSequence();
    void rediscoverWhileEmpty();

    AppContext& m_context;
    ServiceUi& m_ui;
    ConnectionRegistry& m_registry;
    GatewayClient& m_gateway;
    LedgeredSendResultRecorder& m_writeBack;
    SendPacer& m_pacer;
    Clock& m_clock;
    WorkerGate& m_gate;
    std::uint64_t m_generation;

    // The worker's clock, in whole seconds of the tick counter.
    QString m_progressMarks;
    std::int32_t m_lastMinuteMark = 0;
    std::int32_t m_lastStepSecond = 0;
    std::int32_t m_pollSecond = 0;
    std::int32_t m_lastMarkSecond = 0;

    // The current account set's turn, for as long as it lasts: its session holds the lock, and the
    // reads and write-backs go out on its connection.
    std::optional<AccountSetTurn> m_turn;
    bool m_revisitedBusySet = false; // the last step found its account set held and stayed on it
    // Bursts: the next polling step is due at once (the last burst moved rows, or the cycle that
    // just ended had one that did).
    bool m_nextStepAtOnce = false;
    bool m_cycleMovedRows = false;

    // The bursts' sends in flight, on connections kept for the worker's life.
    std::unique_ptr<GatewaySendWindow> m_sendWindow;

    // Rows passed over in the current turn (sent before, their write-back tried again), and how
    // many rows the last read of each account set passed over at the front (the next read asks
    // for that many more).
    QSet<int> m_passedThisTurn;
    QHash<QString, int> m_rowsAhead;
    std::optional<int> m_lowestPending;
    // Unusable rows already journaled in this run.
    QSet<QString> m_reportedUnusable;

    // The row read in a polling step, submitted on the next pass.
    std::optional<SentMessage> m_loaded;
};

} // namespace muhe
