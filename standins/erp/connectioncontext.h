#pragma once

#include "procedurecall.h"
#include "sqlerror.h"
#include "transaction.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <memory>

namespace muhe::standin {

class SqliteDb;
class StandinState;

// A statement prepared by sp_prepare or sp_prepexec.
struct PreparedStatement {
    QString sql;
    QStringList parameterNames; // in declaration order, with '@'
};

// The state of one client connection that the statement and procedure runners share.
class ConnectionContext {
public:
    ConnectionContext(StandinState& state, quint16 spid);
    ~ConnectionContext();
    ConnectionContext(const ConnectionContext&) = delete;
    ConnectionContext& operator=(const ConnectionContext&) = delete;

    StandinState& state() { return m_state; }
    quint16 spid() const { return m_spid; }
    const QString& database() const { return m_database; }
    SqliteDb& db() { return *m_db; }
    Transaction& transaction() { return m_transaction; }

    // Opens an existing database and makes it current. `name` is found without regard to case;
    // false with `error` set when there is no such database or it cannot be opened.
    bool useDatabase(const QString& name, QString* error);

    qlonglong lastRowCount = 0;
    // The language the login asked for: every message of the session is worded in it.
    MessageLanguage language = MessageLanguage::Chinese;
    // SET TEXTSIZE: how many bytes of a (max) or text value a result carries; SQL Server's session
    // default is 4096, which clients that want more raise when they connect.
    static constexpr int kDefaultTextSize = 4096;
    int textSize = kDefaultTextSize;
    QHash<int, PreparedStatement> prepared;
    int nextHandle = 1;

    // Calls made inside a client transaction are logged once it ends, whether it commits or rolls
    // back: the log tells what arrived, not what stayed.
    void logCall(const QString& procedure, const ProcedureCall& call);
    void flushCallLog();

    // The value of @@name for tds_global().
    QVariant globalVariable(const QString& name) const;

private:
    StandinState& m_state;
    quint16 m_spid;
    QString m_database;
    std::unique_ptr<SqliteDb> m_db;
    Transaction m_transaction;
    QList<QPair<QString, ProcedureCall>> m_pendingCalls;
};

} // namespace muhe::standin
