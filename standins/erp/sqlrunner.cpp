#include "sqlrunner.h"

#include "connectioncontext.h"
#include "procedures.h"
#include "resultset.h"
#include "sqlitedb.h"
#include "sqlitestatement.h"
#include "tdswriter.h"

#include <sqlite3.h>

#include <algorithm>

namespace muhe::standin {

namespace {

// Verbs are compared in lower case, so the caller must pass them that way. SQLite's "replace" is
// reported to the client as an insert.
tds::Command commandOf(const QString& verb)
{
    if (verb == u"select")
        return tds::Command::Select;
    if (verb == u"insert" || verb == u"replace")
        return tds::Command::Insert;
    if (verb == u"update")
        return tds::Command::Update;
    if (verb == u"delete")
        return tds::Command::Delete;
    return tds::Command::None;
}

SqlError undeclaredVariable(const QString& name)
{
    return {137, 2, 16, QStringLiteral("必须声明标量变量 \"%1\"。").arg(name),
            QStringLiteral("Must declare the scalar variable \"%1\".").arg(name)};
}

bool onlySpace(const QByteArray& sql)
{
    for (const char c : sql) {
        // Without the cast, bytes above 127 could be negative where char is signed and turn into
        // unrelated code points.
        if (!QChar::isSpace(static_cast<uchar>(c)) && c != ';')
            return false;
    }
    return true;
}

} // namespace

SqlRunner::SqlRunner(ConnectionContext& connection)
    : m_connection(connection)
{}

void SqlRunner::done(TdsWriter& out, bool inProcedure, quint16 status, quint16 command, quint64 rows)
{
    // DoneMore tells the client that more tokens follow, so the reply still needs a closing DONE
    // without that bit after run() returns.
    out.done(inProcedure ? tds::Token::DoneInProc : tds::Token::Done, status | tds::DoneMore,
             static_cast<tds::Command>(command), rows);
}

void SqlRunner::writeError(TdsWriter& out, const SqlError& error, bool inProcedure, const QString& procedure)
{
    out.error(error.number, static_cast<quint8>(error.state), static_cast<quint8>(error.severity),
              error.text(m_connection.language), procedure);
    if (!inProcedure)
        out.done(tds::Token::Done, tds::DoneError | tds::DoneMore);
}

bool SqlRunner::failed(TdsWriter& out, const SqlError& error, bool inProcedure)
{
    // The ERROR is written first, so whatever afterFailure() adds to the reply comes after it.
    writeError(out, error, inProcedure);
    m_connection.transaction().afterFailure(m_connection.db(), out);
    return false;
}

bool SqlRunner::run(const QList<BatchStatement>& statements, const Bindings& bindings, TdsWriter& out, bool inProcedure)
{
    // The copy lets DECLARE and EXEC add variables without changing the caller's bindings.
    Bindings variables = bindings;
    for (const BatchStatement& statement : statements) {
        if (!runStatement(statement, variables, out, inProcedure))
            return false;
    }
    return true;
}

bool SqlRunner::runStatement(const BatchStatement& statement, Bindings& variables, TdsWriter& out, bool inProcedure)
{
    Transaction& transaction = m_connection.transaction();
    switch (statement.kind) {
    case BatchStatement::Kind::Sql:
        return runSql(statement.text, statement.verb, variables, out, inProcedure);
    case BatchStatement::Kind::Ignored:
        done(out, inProcedure);
        return true;
    case BatchStatement::Kind::TextSize: {
        // 0 or less goes back to the default; SQL Server keeps at most 2 GB - 1.
        const qlonglong size = statement.text.toLongLong();
        m_connection.textSize =
            size <= 0 ? ConnectionContext::kDefaultTextSize : static_cast<int>(std::min<qlonglong>(size, 2147483647));
        done(out, inProcedure);
        return true;
    }
    case BatchStatement::Kind::Use:
        return runUse(statement.text, out, inProcedure);
    case BatchStatement::Kind::Begin:
        transaction.begin(out);
        done(out, inProcedure);
        return true;
    case BatchStatement::Kind::Commit: {
        if (!transaction.active() && !statement.onlyInTransaction)
            return failed(out,
                          {3902, 1, 16, QStringLiteral("COMMIT TRANSACTION 请求没有对应的 BEGIN TRANSACTION。"),
                           QStringLiteral("The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.")},
                          inProcedure);
        QString error;
        if (!transaction.commit(m_connection.db(), out, &error))
            return failed(out, SqlError::general(error), inProcedure);
        m_connection.flushCallLog();
        done(out, inProcedure);
        return true;
    }
    case BatchStatement::Kind::Rollback:
        if (!transaction.active() && !statement.onlyInTransaction)
            return failed(out,
                          {3903, 1, 16, QStringLiteral("ROLLBACK TRANSACTION 请求没有对应的 BEGIN TRANSACTION。"),
                           QStringLiteral("The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.")},
                          inProcedure);
        transaction.rollback(m_connection.db(), out);
        m_connection.flushCallLog();
        done(out, inProcedure);
        return true;
    case BatchStatement::Kind::Exec: {
        QList<RpcParameter> arguments;
        for (const ExecArgument& a : statement.arguments) {
            if (a.variable.isEmpty()) {
                arguments.append({a.name, a.output, a.value});
                continue;
            }
            const auto bound = variables.constFind(a.variable);
            if (bound == variables.cend())
                return failed(out, undeclaredVariable(a.variable), inProcedure);
            arguments.append({a.name, a.output, bound.value()});
        }
        if (!statement.returnVariable.isEmpty() && !variables.contains(statement.returnVariable))
            return failed(out, undeclaredVariable(statement.returnVariable), inProcedure);
        if (!m_procedures->call(statement.text, arguments, out, false))
            return false;
        if (!statement.returnVariable.isEmpty())
            variables.insert(statement.returnVariable, qlonglong{out.lastReturnStatus()});
        return true;
    }
    case BatchStatement::Kind::Declare:
        for (const QString& name : statement.variables) {
            if (variables.contains(name))
                return failed(
                    out,
                    {134, 1, 15,
                     QStringLiteral("变量名 '%1' 已声明。变量名在查询批次或存储过程内部必须唯一。").arg(name),
                     QStringLiteral("The variable name '%1' has already been declared. Variable names must be unique "
                                    "within a query batch or stored procedure.")
                         .arg(name)},
                    inProcedure);
            variables.insert(name, QVariant());
        }
        return true;
    case BatchStatement::Kind::Invalid:
        return failed(out, SqlError::syntax(statement.text), inProcedure);
    }
    return true;
}

bool SqlRunner::runUse(const QString& name, TdsWriter& out, bool inProcedure)
{
    if (m_connection.transaction().active())
        return failed(out, SqlError::general(QStringLiteral("USE is not allowed inside a transaction")), inProcedure);
    const QString previous = m_connection.database();
    QString error;
    if (!m_connection.useDatabase(name, &error)) {
        return failed(
            out,
            {911, 1, 16, QStringLiteral("数据库 '%1' 不存在。请确保正确地输入了该名称。").arg(name),
             QStringLiteral("Database '%1' does not exist. Make sure that the name is entered correctly.").arg(name)},
            inProcedure);
    }
    out.envChange(tds::EnvChange::Database, m_connection.database(), previous);
    done(out, inProcedure);
    return true;
}

bool SqlRunner::runSql(const QString& sql, const QString& verb, const Bindings& bindings, TdsWriter& out,
                       bool inProcedure)
{
    SqliteDb& db = m_connection.db();
    QByteArray rest = sql.toUtf8();
    while (!onlySpace(rest)) {
        SqliteStatement statement;
        QByteArray tail;
        if (!statement.prepare(db.handle(), rest, &tail))
            return failed(out, SqlError::fromSqlite(db.handle()), inProcedure);
        rest = tail;
        if (statement.isNull()) // only a comment
            continue;
        QString error;
        const bool writes = sqlite3_stmt_readonly(statement.handle()) == 0;
        if (!m_connection.transaction().prepareStatement(db, writes, &error))
            return failed(out, SqlError::fromSqlite(db.handle()), inProcedure);

        const int parameters = sqlite3_bind_parameter_count(statement.handle());
        for (int i = 1; i <= parameters; ++i) {
            const char* rawName = sqlite3_bind_parameter_name(statement.handle(), i);
            const QString name = rawName ? QString::fromUtf8(rawName) : QStringLiteral("?");
            const auto it = bindings.constFind(name.toLower());
            if (it == bindings.cend())
                return failed(out, undeclaredVariable(name), inProcedure);
            statement.bind(i, it.value());
        }

        if (statement.columnCount() > 0) {
            ResultSet result;
            if (result.read(statement) != SQLITE_DONE)
                return failed(out, SqlError::fromSqlite(db.handle()), inProcedure);
            result.write(out, m_connection.textSize);
            m_connection.lastRowCount = result.rowCount();
            done(out, inProcedure, tds::DoneCount, static_cast<quint16>(tds::Command::Select),
                 static_cast<quint64>(result.rowCount()));
            continue;
        }
        int rc;
        while ((rc = statement.step()) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE)
            return failed(out, SqlError::fromSqlite(db.handle()), inProcedure);
        const tds::Command command = commandOf(verb);
        if (command == tds::Command::Insert || command == tds::Command::Update || command == tds::Command::Delete) {
            const auto changes = static_cast<quint64>(sqlite3_changes64(db.handle()));
            m_connection.lastRowCount = static_cast<qlonglong>(changes);
            done(out, inProcedure, tds::DoneCount, static_cast<quint16>(command), changes);
        } else {
            done(out, inProcedure);
        }
    }
    return true;
}

} // namespace muhe::standin
