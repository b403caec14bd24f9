#pragma once

#include "data/erp/sendresult.h"
#include "dispatch/queuerows.h"

#include <QList>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace muhe {

class AppContext;
class Clock;
class GatewayClient;
class GatewaySendWindow;
class LedgeredSendResultRecorder;
class AccountSetTurn;
class SendPacer;
class ServiceUi;
class WorkerGate;

// One visit's burst with several sends in flight ([Dispatch] RowsPerVisit and InFlight above 1):
// rows are read ahead on the turn's connection, up to InFlight at a time and in ascending smsid,
// and go out as the window has room, each after its slot of the SendPacer; answers are handled as
// they come, in any order, each as a single send's is (the ledger entry first on acceptance, the
// journal row, the panels, the write-back). A row the ledger holds is not sent again: its
// write-back is tried again, and the row is passed over; so is, journaled, a row that can never
// go out (its key no 32-bit integer, a column too long).
//
// No new request starts once a send has failed (or its answer could not be read), a batch of
// write-backs has failed, a row has no number or no text, the queue
// is empty, RowsPerVisit rows are taken, the service stops or a newer worker started; the
// requests in flight are always finished and handled. A failure then leaves ServiceState as the
// failed send left it, so that the pause until the next minute mark follows. The answers that come
// together go into the ledger together, and the window is filled again before they are published;
// their write-backs go to the ERP in batches of up to InFlight calls, one round trip and one
// transaction each (a batch that fails leaves its messages in the ledger and ends the burst).
//
// Run it under the WorkerGate's submission lock: a newer worker submits nothing before the
// answers in flight are in the ledger.
class WindowedBurst {
public:
    // What the worker does with a row that is not sent: journal a row that can never go out (once),
    // and settle one the ledger holds (its write-back tried again; true when it was sent before).
    struct RowChecks {
        std::function<void(const PendingRow&)> noteUnusable;
        std::function<bool(const PendingRow&)> settleSent;
    };

    struct Outcome {
        int rowsGone = 0;        // rows that left the queue (sent, or written back at last)
        bool readFailed = false; // reading ahead failed: the turn's connection is broken
    };

    WindowedBurst(AppContext& context, ServiceUi& ui, GatewayClient& gateway, LedgeredSendResultRecorder& writeBack,
                  SendPacer& pacer, Clock& clock, const WorkerGate& gate, std::uint64_t generation,
                  AccountSetTurn& turn, RowChecks checks);

    // The burst from `first`, the row read under the account set's lock, through `window` (empty
    // before and after: its connections are kept from one burst to the next).
    Outcome run(const SentMessage& first, GatewaySendWindow& window);

private:
    bool current() const;
    bool stopStarting() const;
    // Starts sends while the window has room and the burst goes on.
    void fill(GatewaySendWindow& window);
    // The next row to take: from what was read ahead, else read on; none at the queue's end.
    std::optional<PendingRow> nextRow(int width);
    // Hands a row to the window, or passes over it (settled, or unusable); false when the burst
    // must start no more.
    bool take(const PendingRow& row, GatewaySendWindow& window);
    void settle(GatewaySendWindow& window);
    // The write-backs kept so far, as one batch on the turn's connection.
    void writeBackTogether();

    AppContext& m_context;
    ServiceUi& m_ui;
    GatewayClient& m_gateway;
    LedgeredSendResultRecorder& m_writeBack;
    SendPacer& m_pacer;
    Clock& m_clock;
    const WorkerGate& m_gate;
    std::uint64_t m_generation;
    AccountSetTurn& m_turn;
    RowChecks m_checks;

    std::deque<PendingRow> m_ahead;
    QList<SentMessage> m_toWriteBack; // accepted, in the ledger, journaled: their write-back waits
    int m_lastRead = -1;
    int m_firstSmsId = -1; // the row read under the lock, not in the ledger
    int m_taken = 0; // rows taken from the queue
    bool m_queueEnded = false;
    bool m_halted = false;                  // no more starts
    std::optional<int> m_stateAfterFailure; // what the first failed send left in ServiceState
    Outcome m_outcome;
};

} // namespace muhe
