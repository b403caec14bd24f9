#pragma once

#include "batchparser.h"
#include "sqlerror.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

namespace muhe::standin {

class ConnectionContext;
class Procedures;
class TdsWriter;

// Parameter values by lower-case name with '@' ("@p1").
using Bindings = QHash<QString, QVariant>;

// Runs the statements of a batch or of a parameterised statement against the connection's
// database and writes their results.
class SqlRunner {
public:
    explicit SqlRunner(ConnectionContext& connection);

    void setProcedures(Procedures* procedures) { m_procedures = procedures; }

    // Runs the statements in order and stops at the first error. Statements end with DONE, or with
    // DONEINPROC inside a procedure; an error outside a procedure is followed by DONE with the
    // error bit. False when a statement failed.
    bool run(const QList<BatchStatement>& statements, const Bindings& bindings, TdsWriter& out, bool inProcedure);

    // An ERROR token, and outside a procedure the DONE that ends the failed statement.
    void writeError(TdsWriter& out, const SqlError& error, bool inProcedure, const QString& procedure = {});

private:
    // `variables` are the batch's parameters and the variables it has declared so far.
    bool runStatement(const BatchStatement& statement, Bindings& variables, TdsWriter& out, bool inProcedure);
    bool runSql(const QString& sql, const QString& verb, const Bindings& bindings, TdsWriter& out, bool inProcedure);
    bool runUse(const QString& name, TdsWriter& out, bool inProcedure);
    void done(TdsWriter& out, bool inProcedure, quint16 status = 0, quint16 command = 0, quint64 rows = 0);
    bool failed(TdsWriter& out, const SqlError& error, bool inProcedure);

    ConnectionContext& m_connection;
    Procedures* m_procedures = nullptr;
};

} // namespace muhe::standin
