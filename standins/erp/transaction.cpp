/*
 * Maps nested client transactions onto at most one SQLite transaction. The nesting count and the
 * SQLite state are kept apart: begin() only counts and announces, while prepareStatement() opens
 * the SQLite side when a write needs it. Commit, rollback and a failure that ended the SQLite
 * transaction meet in ended(), which announces the end and resets both.
 */
#include "transaction.h"

#include "sqlitedb.h"
#include "tdswriter.h"

#include <QtEndian>

namespace muhe::standin {

namespace {

QByteArray descriptorBytes(quint64 descriptor)
{
    QByteArray bytes(8, Qt::Uninitialized);
    qToLittleEndian(descriptor, bytes.data());
    return bytes;
}

} // namespace

void Transaction::begin(TdsWriter& out)
{
    // Only the step from 0 to 1 is announced; a second begin makes the count 2 and keeps the
    // descriptor.
    if (m_count++ > 0)
        return;
    m_descriptor = ++m_lastDescriptor;
    out.envChangeBytes(tds::EnvChange::BeginTransaction, descriptorBytes(m_descriptor), {});
}

bool Transaction::commit(SqliteDb& db, TdsWriter& out, QString* error)
{
    if (m_count == 0)
        return true;
    if (m_count > 1) {
        --m_count;
        return true;
    }
    // A refused commit returns before ended(), so the count stays 1 and the client can retry or
    // roll back.
    if (m_sqliteOpen && !db.exec(QStringLiteral("commit"), error))
        return false;
    ended(out, true);
    return true;
}

// Drops all levels at once: a count of 3 goes straight to 0, unlike commit(), which takes off one.
void Transaction::rollback(SqliteDb& db, TdsWriter& out)
{
    if (m_count == 0)
        return;
    if (m_sqliteOpen && db.inTransaction())
        db.exec(QStringLiteral("rollback"));
    ended(out, false);
}

void Transaction::ended(TdsWriter& out, bool committed)
{
    out.envChangeBytes(committed ? tds::EnvChange::CommitTransaction : tds::EnvChange::RollbackTransaction, {},
                       descriptorBytes(m_descriptor));
    m_count = 0;
    m_descriptor = 0;
    m_sqliteOpen = false;
}

bool Transaction::prepareStatement(SqliteDb& db, bool writes, QString* error)
{
    if (m_count == 0 || m_sqliteOpen || !writes)
        return true;
    // IMMEDIATE takes the write lock now: a deferred transaction that reads first and writes later
    // fails at once when another connection wrote in between, instead of waiting its turn.
    if (!db.exec(QStringLiteral("begin immediate"), error))
        return false;
    m_sqliteOpen = true;
    return true;
}

void Transaction::afterFailure(SqliteDb& db, TdsWriter& out)
{
    if (m_sqliteOpen && !db.inTransaction())
        ended(out, false);
}

} // namespace muhe::standin
