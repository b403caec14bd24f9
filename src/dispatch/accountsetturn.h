#pragma once

#include "data/connections/pooledconnection.h"
#include "dispatch/queuerows.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace muhe {

class ConnectionRegistry;
class WorkerGate;

// One account set's turn of the queue worker: the pooled connection of its definition, lent for
// as long as the turn lasts, the account set's lock on it (AccountSetLock, for several instances
// on one ERP) once taken, and the reads of its queue. The reads and the write-backs of the turn go
// out on its connection, whose session holds the lock. When the turn goes, the lock is released
// and the connection given back; a turn that broke off (a failed statement: the connection may be
// broken), or whose release fails, closes the connection instead, which ends the session and with
// it the lock.
class AccountSetTurn {
public:
    // Connects on the definition. Throws DatabaseError. `appDir` and `sysInfoId` name the error
    // log and the account set of a failed release.
    AccountSetTurn(ConnectionRegistry& registry, WorkerGate& gate, std::uint64_t generation,
                   const QString& definitionName, const QString& appDir, int sysInfoId);
    ~AccountSetTurn();
    AccountSetTurn(const AccountSetTurn&) = delete;
    AccountSetTurn& operator=(const AccountSetTurn&) = delete;

    const QString& definitionName() const { return m_definitionName; }
    PooledConnection& connection() { return m_connection; }

    // Takes the account set's lock, without waiting: true when this worker has it (or borrows
    // the lock a worker of this process holds that was given up on), false when another instance
    // holds it. Throws DatabaseError.
    bool lock();

    // The queue's lowest pending rows, and those above a key (readPendingRows). Throw DatabaseError.
    std::vector<PendingRow> pendingRows(int count);
    std::vector<PendingRow> pendingRowsAfter(int smsId, int count);

    // The connection may be broken: it is closed, not given back, when the turn ends.
    void breakOff() { m_connection.discard(); }
    bool brokenOff() const { return m_connection.discarded(); }

private:
    enum class Held { None, Own, Borrowed };

    ConnectionRegistry& m_registry;
    WorkerGate& m_gate;
    std::uint64_t m_generation;
    QString m_definitionName;
    QString m_appDir;
    int m_sysInfoId;
    QString m_resource; // the lock's name, once asked for
    Held m_held = Held::None;
    PooledConnection m_connection; // last: it goes first, after the lock is released
};

} // namespace muhe
