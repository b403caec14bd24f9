/*
 * Ties one pooled connection to the account set's lock: the constructor connects, lock() takes or
 * borrows the lock, and the reads run on that same connection. What lock() recorded in m_held
 * decides what the destructor undoes.
 */
#include "dispatch/accountsetturn.h"

#include "app/dailylog.h"
#include "data/connections/connectionregistry.h"
#include "data/connections/databaseerror.h"
#include "data/erp/accountsetlock.h"
#include "dispatch/queueworker.h"
#include "dispatch/workergate.h"

namespace muhe {

AccountSetTurn::AccountSetTurn(ConnectionRegistry& registry, WorkerGate& gate, std::uint64_t generation,
                               const QString& definitionName, const QString& appDir, int sysInfoId)
    : m_registry(registry)
    , m_gate(gate)
    , m_generation(generation)
    , m_definitionName(definitionName)
    , m_appDir(appDir)
    , m_sysInfoId(sysInfoId)
    , m_connection(registry.connect(definitionName))
{}

// A borrowed lock only goes back to the gate, since another worker's session holds it. An own lock
// is released on the connection, which is still open here because members are destroyed after this
// body.
AccountSetTurn::~AccountSetTurn()
{
    if (m_held == Held::Borrowed)
        m_gate.returnBorrowed(m_resource);
    if (m_held != Held::Own)
        return;
    m_gate.lockReleasing(m_resource, m_generation);
    // No release statement is sent on a discarded connection; closing it ends the session and the
    // lock.
    if (m_connection.discarded())
        return;
    try {
        AccountSetLock::release(m_connection.database(), m_resource);
    } catch (const std::exception& error) {
        WriteErrorLog(m_appDir, m_sysInfoId, -1, QString::fromLatin1(kQueueWorkerErrorTag),
                      QStringLiteral("释放账套锁失败，关闭此连接以释放：") + QString::fromUtf8(error.what()));
        // Without this the connection would return to the pool with its session possibly still
        // holding the lock.
        m_connection.discard();
    }
}

bool AccountSetTurn::lock()
{
    const std::optional<ConnectionDefinition> definition = m_registry.definition(m_definitionName);
    if (!definition)
        throw DatabaseError(QStringLiteral("找不到连接定义 [%1]").arg(m_definitionName));
    // The name comes from the database, not the definition, so definitions on the same database
    // ask for the same lock.
    m_resource = AccountSetLock::resourceName(definition->value(QStringLiteral("Database")));
    if (AccountSetLock::take(m_connection.database(), m_resource)) {
        m_held = Held::Own;
        m_gate.lockTaken(m_resource, m_generation);
        return true;
    }
    // Held by a worker of this process that was given up on: no other instance can get in.
    if (m_gate.borrowFromStale(m_resource, m_generation)) {
        m_held = Held::Borrowed;
        return true;
    }
    return false;
}

std::vector<PendingRow> AccountSetTurn::pendingRows(int count)
{
    return readPendingRows(m_connection, count);
}

std::vector<PendingRow> AccountSetTurn::pendingRowsAfter(int smsId, int count)
{
    return readPendingRowsAfter(m_connection, smsId, count);
}

} // namespace muhe
