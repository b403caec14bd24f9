#pragma once

#include "rpcrequest.h"
#include "sqlerror.h"

#include <QList>
#include <QString>

namespace muhe::standin {

class ConnectionContext;
class SqlRunner;
class TdsWriter;

// The procedures a client may call, by RPC or by EXEC: the parameterised-statement procedures of
// ODBC drivers (sp_prepexec, sp_execute, sp_executesql, sp_prepare, sp_unprepare), the cursor calls
// they make for SET statements, sp_datatype_info, and the ERP's oa_mysms where the database declares it.
class Procedures {
public:
    Procedures(ConnectionContext& connection, SqlRunner& runner);

    // Runs one call and writes its results, return status, output parameters (only for RPC, where
    // `returnOutputs` is set) and the closing DONEPROC. False when the call raised an error.
    bool call(const QString& name, const QList<RpcParameter>& arguments, TdsWriter& out, bool returnOutputs);

private:
    bool prepExec(const QList<RpcParameter>& arguments, TdsWriter& out, bool returnOutputs, bool execute);
    bool execute(const QList<RpcParameter>& arguments, TdsWriter& out);
    bool executeSql(const QList<RpcParameter>& arguments, TdsWriter& out);
    bool unprepare(const QList<RpcParameter>& arguments, TdsWriter& out);
    bool cursorOpen(const QList<RpcParameter>& arguments, TdsWriter& out, bool returnOutputs);
    bool dataTypeInfo(const QList<RpcParameter>& arguments, TdsWriter& out);
    bool mySms(const QList<RpcParameter>& arguments, TdsWriter& out, bool returnOutputs);
    bool getAppLock(const QList<RpcParameter>& arguments, TdsWriter& out);
    bool releaseAppLock(const QList<RpcParameter>& arguments, TdsWriter& out);
    // Ends a lock procedure with its return code; a failure (-999) also with its message.
    bool lockResult(TdsWriter& out, int code, const QString& procedure, const QString& failure = {});

    bool runStatement(const QString& sql, const QStringList& parameterNames, const QList<RpcParameter>& values,
                      TdsWriter& out);
    bool fail(TdsWriter& out, const SqlError& error, const QString& procedure = {});
    void finish(TdsWriter& out, bool error);

    ConnectionContext& m_connection;
    SqlRunner& m_runner;
};

} // namespace muhe::standin
