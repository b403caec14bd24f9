#pragma once

#include <QString>

namespace muhe::standin {

class SqliteDb;
class TdsWriter;

// The client's transaction on one connection. T-SQL nests BEGIN TRAN (only the outermost COMMIT
// commits); the SQLite transaction behind it starts with the first statement inside it that writes,
// so that a transaction begun and ended without work (as ODBC drivers do when auto-commit is
// switched) holds no lock. Begin, commit and rollback are announced with ENVCHANGE tokens carrying the descriptor.
class Transaction {
public:
    int count() const { return m_count; }
    bool active() const { return m_count > 0; }

    void begin(TdsWriter& out);
    // False with `error` set when SQLite refused; the transaction then stays open.
    bool commit(SqliteDb& db, TdsWriter& out, QString* error);
    void rollback(SqliteDb& db, TdsWriter& out);

    // Before a statement: starts the SQLite transaction when the client's is open and the statement
    // writes. Reads before the first write see committed data, as under SQL Server's default
    // READ COMMITTED, and keep other connections' writes waiting no longer than they last.
    bool prepareStatement(SqliteDb& db, bool writes, QString* error);
    // After a statement that failed: SQLite may have rolled back by itself; the client is told.
    void afterFailure(SqliteDb& db, TdsWriter& out);

private:
    void ended(TdsWriter& out, bool committed);

    int m_count = 0;
    quint64 m_descriptor = 0;
    quint64 m_lastDescriptor = 0;
    bool m_sqliteOpen = false;
};

} // namespace muhe::standin
