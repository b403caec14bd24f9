/*
 * Answers a client's procedure calls: call() picks a handler by name, and the handler reads the
 * arguments and writes the reply straight into the TdsWriter. A successful reply is made of any
 * results, the return status, the output values if wanted, and a closing DONEPROC token, in that
 * order. Most errors go through fail(), which writes the message, lets the transaction react and
 * closes the call; the application lock handlers report refusals through lockResult() instead.
 * Prepared statements and their handles live in the ConnectionContext, so a handle from one call
 * can be used by later calls on the same connection. Statement texts are parsed and handed to the
 * SqlRunner, while oa_mysms is carried out by MySmsProcedure.
 */
#include "procedures.h"

#include "argumentbinding.h"
#include "batchparser.h"
#include "columntype.h"
#include "connectioncontext.h"
#include "datatypeinfo.h"
#include "mysmsprocedure.h"
#include "schema.h"
#include "sqlitedb.h"
#include "sqllexer.h"
#include "sqlrunner.h"
#include "standinstate.h"
#include "tdswriter.h"

namespace muhe::standin {

namespace {

// The status byte of a RETURNVALUE token: it marks the value as an output parameter of a
// procedure.
constexpr quint8 kOutputParameter = 0x01;

// Built in one place because several handlers need it. The Chinese text comes first and the
// English one second, as in the other errors here.
SqlError missingParameter(const QString& procedure, const QString& parameter)
{
    return {201, 4, 16, QStringLiteral("过程或函数 '%1' 需要参数 '%2'，但未提供该参数。").arg(procedure, parameter),
            QStringLiteral("Procedure or function '%1' expects parameter '%2', which was not supplied.")
                .arg(procedure, parameter)};
}

// Writes one RETURNVALUE token. The client reads these fields by position, so neither their order
// nor their widths may change. The type description and the value must come from the same
// ColumnType, as the first tells the client how to read the second.
void returnValue(TdsWriter& out, int ordinal, const QString& name, const ColumnType& type, const QVariant& value)
{
    out.u8(static_cast<quint8>(tds::Token::ReturnValue));
    out.u16(static_cast<quint16>(ordinal));
    out.bVarChar(name);
    out.u8(kOutputParameter);
    out.u32(0);      // user type
    out.u16(0x0001); // nullable
    type.writeTypeInfo(out);
    type.writeValue(out, value);
}

// The names of "@P1 int, @P2 nvarchar(4000) output" in order.
QStringList declaredNames(const QString& declaration)
{
    QStringList names;
    const QList<SqlToken> tokens = lexSql(declaration);
    // True at the start and after each comma between parameters. Only the first variable seen then
    // is a name, so in "@a int = @b, @c int" the @b is passed over and the result is @a, @c.
    bool expectName = true;
    // Counts open parentheses, to tell commas between parameters from those inside a type. In "@P1
    // decimal(10,2), @P2 int" the comma after 10 is met at depth 1 and ignored; the one after the
    // closing parenthesis is met at depth 0 and makes @P2 a name.
    int depth = 0;
    for (const SqlToken& t : tokens) {
        const QString text = tokenText(declaration, t);
        if (t.kind == SqlToken::Kind::Symbol) {
            if (text == u"(")
                ++depth;
            else if (text == u")")
                --depth;
            else if (text == u"," && depth == 0)
                expectName = true;
            continue;
        }
        if (expectName && t.kind == SqlToken::Kind::Variable) {
            names.append(text);
            expectName = false;
        }
    }
    return names;
}

// A numbered argument of a system procedure: the one with `name`, else the one at `position`.
const RpcParameter* argumentAt(const QList<RpcParameter>& arguments, int position, const QString& name)
{
    // A matching name wins wherever it stands in the call, so names are searched before the
    // position is tried.
    for (const RpcParameter& a : arguments) {
        if (a.name.compare(name, Qt::CaseInsensitive) == 0)
            return &a;
    }
    // The position counts only for an argument sent without a name. One that carries a different
    // name belongs to another parameter and must not be taken for this one.
    if (position < arguments.size() && arguments[position].name.isEmpty())
        return &arguments[position];
    // Null tells the caller that the argument was not sent. Otherwise the pointer leads into the
    // caller's list and is valid only as long as that list is unchanged.
    return nullptr;
}

// Resource names are nvarchar(255): longer ones are cut, as SQL Server cuts them.
constexpr int kMaxResourceLength = 255;

// Shorthand for the lists below. Text parameters are optional unless told otherwise; the required
// ones pass an empty default and false.
ProcedureParameter textParameter(const QString& name, int maxCharacters, const QVariant& defaultValue = {},
                                 bool optional = true)
{
    ProcedureParameter p;
    p.name = name;
    p.isInt = false;
    p.maxCharacters = maxCharacters;
    p.optional = optional;
    p.defaultValue = defaultValue;
    return p;
}

// The order is SQL Server's and matters twice: unnamed arguments are matched by it, and
// getAppLock() reads the bound values by index, 0 for the resource, 1 for the mode, 2 for the
// owner and 3 for the timeout. The list is built at the first call and shared from then on.
const QList<ProcedureParameter>& getAppLockParameters()
{
    static const QList<ProcedureParameter> declared = [] {
        ProcedureParameter timeout;
        timeout.name = QStringLiteral("@LockTimeout");
        timeout.optional = true;
        timeout.defaultValue = qlonglong{-1}; // @@LOCK_TIMEOUT's default: wait without end
        return QList<ProcedureParameter>{
            textParameter(QStringLiteral("@Resource"), kMaxResourceLength, {}, false),
            textParameter(QStringLiteral("@LockMode"), 32, {}, false),
            textParameter(QStringLiteral("@LockOwner"), 32, QStringLiteral("Transaction")),
            timeout,
            textParameter(QStringLiteral("@DbPrincipal"), 128, QStringLiteral("public")),
        };
    }();
    return declared;
}

// Here the owner is at index 1 and the principal at index 2, unlike in the list above, because
// there is no mode. releaseAppLock() relies on these positions.
const QList<ProcedureParameter>& releaseAppLockParameters()
{
    static const QList<ProcedureParameter> declared = {
        textParameter(QStringLiteral("@Resource"), kMaxResourceLength, {}, false),
        textParameter(QStringLiteral("@LockOwner"), 32, QStringLiteral("Transaction")),
        textParameter(QStringLiteral("@DbPrincipal"), 128, QStringLiteral("public")),
    };
    return declared;
}

// Why an owner cannot be served, empty for Session. Transaction-owned locks are not kept here.
QString unsupportedOwner(const QVariant& owner)
{
    // The declared default is "Transaction", so a call that leaves @LockOwner out ends in the
    // second case and is refused. A NULL owner becomes an empty text and is reported as an invalid
    // value.
    const QString text = owner.toString();
    if (text.compare(u"Session", Qt::CaseInsensitive) == 0)
        return {};
    if (text.compare(u"Transaction", Qt::CaseInsensitive) == 0)
        return QStringLiteral("此服务器只支持 @LockOwner = 'Session' 的应用程序锁。");
    return QStringLiteral("@LockOwner 的值 '%1' 无效。").arg(text);
}

} // namespace

Procedures::Procedures(ConnectionContext& connection, SqlRunner& runner)
    : m_connection(connection)
    , m_runner(runner)
{}

// DoneMore is set in each case, which tells the client that further tokens follow. Whoever calls
// these handlers therefore has to end the response with a token of its own.
void Procedures::finish(TdsWriter& out, bool error)
{
    out.done(tds::Token::DoneProc, static_cast<quint16>(tds::DoneMore | (error ? tds::DoneError : 0)));
}

// The message goes out first, then the transaction may react and write to the reply as well, and
// the DONEPROC with the error flag comes last because it closes the call. The result is false in
// each case, so handlers can return it directly and must write nothing after it.
bool Procedures::fail(TdsWriter& out, const SqlError& error, const QString& procedure)
{
    m_runner.writeError(out, error, true, procedure);
    m_connection.transaction().afterFailure(m_connection.db(), out);
    finish(out, true);
    return false;
}

// Returns false when the call failed; by then the error and the closing token are already in the
// reply. Names are compared in lower case. returnOutputs reaches only the handlers that produce
// output values.
bool Procedures::call(const QString& name, const QList<RpcParameter>& arguments, TdsWriter& out, bool returnOutputs)
{
    const QString n = name.toLower();
    if (n == u"sp_prepexec")
        return prepExec(arguments, out, returnOutputs, true);
    if (n == u"sp_prepare")
        return prepExec(arguments, out, returnOutputs, false);
    if (n == u"sp_execute")
        return execute(arguments, out);
    if (n == u"sp_executesql")
        return executeSql(arguments, out);
    if (n == u"sp_unprepare")
        return unprepare(arguments, out);
    if (n == u"sp_cursoropen")
        return cursorOpen(arguments, out, returnOutputs);
    if (n == u"sp_cursorclose") {
        // Opening a cursor hands out no real one, so there is nothing to release and closing
        // succeeds whatever handle is passed.
        out.returnStatus(0);
        finish(out, false);
        return true;
    }
    if (n == u"sp_datatype_info" || n == u"sp_datatype_info_90" || n == u"sp_datatype_info_100")
        return dataTypeInfo(arguments, out);
    // System procedures may be named with their schema ("dbo.sp_getapplock", "master..sp_getapplock").
    const QString unqualified = n.mid(n.lastIndexOf(QLatin1Char('.')) + 1);
    // With "master..sp_getapplock" the last dot is at 7, so the text from 8 on is compared.
    // Without a dot the search gives -1 and the text starts at 0, which keeps the whole name.
    if (unqualified == u"sp_getapplock")
        return getAppLock(arguments, out);
    if (unqualified == u"sp_releaseapplock")
        return releaseAppLock(arguments, out);
    if (n == QLatin1String(schema::kProcedureName))
        return mySms(arguments, out, returnOutputs);
    return fail(out, {2812, 62, 16, QStringLiteral("找不到存储过程 '%1'。").arg(name),
                      QStringLiteral("Could not find stored procedure '%1'.").arg(name)});
}

// Binds the values and runs the text. A value sent with a name keeps it; an unnamed one takes the
// declared name at the same index. With only @P1 declared, a second unnamed value finds no name
// and gives error 8144. On failure the call is already closed and callers just return false; on
// success the return status and the closing token are still theirs to write.
bool Procedures::runStatement(const QString& sql, const QStringList& parameterNames, const QList<RpcParameter>& values,
                              TdsWriter& out)
{
    Bindings bindings;
    for (int i = 0; i < values.size(); ++i) {
        const QString name = values[i].name.isEmpty() ? parameterNames.value(i) : values[i].name;
        if (name.isEmpty())
            return fail(out, {8144, 2, 16, QStringLiteral("为过程或函数 sp_executesql 指定了过多的参数。"),
                              QStringLiteral("Procedure or function sp_executesql has too many arguments specified.")});
        bindings.insert(name.toLower(), values[i].value);
    }
    if (!m_runner.run(parseBatch(sql), bindings, out, true)) {
        finish(out, true);
        return false;
    }
    return true;
}

// Serves sp_prepexec and, with execute false, sp_prepare, which stores the statement without
// running it. The statement is stored before it runs. The client learns the handle from the output
// value, which is argument 0 and therefore goes out with ordinal 0.
bool Procedures::prepExec(const QList<RpcParameter>& arguments, TdsWriter& out, bool returnOutputs, bool execute)
{
    // @handle OUTPUT, @params, @stmt, then the values of the statement's parameters.
    if (arguments.size() < 3)
        return fail(out, missingParameter(QStringLiteral("sp_prepexec"), QStringLiteral("@stmt")));
    PreparedStatement prepared;
    prepared.parameterNames = declaredNames(arguments[1].value.toString());
    prepared.sql = arguments[2].value.toString();
    // The counter belongs to the connection and only grows here, so a handle freed by sp_unprepare
    // is not given to a later statement.
    const int handle = m_connection.nextHandle++;
    m_connection.prepared.insert(handle, prepared);
    if (execute && !runStatement(prepared.sql, prepared.parameterNames, arguments.mid(3), out))
        return false;
    out.returnStatus(0);
    if (returnOutputs)
        returnValue(out, 0, arguments[0].name, ColumnType::integer(4), qlonglong{handle});
    finish(out, false);
    return true;
}

bool Procedures::execute(const QList<RpcParameter>& arguments, TdsWriter& out)
{
    if (arguments.isEmpty())
        return fail(out, missingParameter(QStringLiteral("sp_execute"), QStringLiteral("@handle")));
    const int handle = arguments[0].value.toInt();
    const auto it = m_connection.prepared.constFind(handle);
    if (it == m_connection.prepared.cend())
        return fail(out, {8179, 1, 16, QStringLiteral("找不到句柄为 %1 的已准备语句。").arg(handle),
                          QStringLiteral("Could not find prepared statement with handle %1.").arg(handle)});
    // A copy, so that the text and names stay valid while the statement runs, whatever happens to
    // the table of prepared statements.
    const PreparedStatement prepared = it.value();
    if (!runStatement(prepared.sql, prepared.parameterNames, arguments.mid(1), out))
        return false;
    out.returnStatus(0);
    finish(out, false);
    return true;
}

bool Procedures::executeSql(const QList<RpcParameter>& arguments, TdsWriter& out)
{
    // The statement, then optionally the declaration and the values. SQL Server takes the first
    // two by position whatever they are called (tedious names them @statement and @params).
    if (arguments.isEmpty())
        return fail(out, missingParameter(QStringLiteral("sp_executesql"), QStringLiteral("@stmt")));
    // For the arguments "select @a", "@a int" and 5 the names are @a and the values start at index
    // 2, so @a is bound to 5. With the statement alone both lists are empty and it runs without
    // parameters.
    const QStringList names = arguments.size() > 1 ? declaredNames(arguments[1].value.toString()) : QStringList();
    if (!runStatement(arguments[0].value.toString(), names, arguments.mid(2), out))
        return false;
    out.returnStatus(0);
    finish(out, false);
    return true;
}

bool Procedures::unprepare(const QList<RpcParameter>& arguments, TdsWriter& out)
{
    // An unknown handle or a missing argument is no error: the answer is status 0 either way.
    if (!arguments.isEmpty())
        m_connection.prepared.remove(arguments[0].value.toInt());
    out.returnStatus(0);
    finish(out, false);
    return true;
}

bool Procedures::cursorOpen(const QList<RpcParameter>& arguments, TdsWriter& out, bool returnOutputs)
{
    // @cursor OUTPUT, @stmt, @scrollopt OUTPUT, @ccopt OUTPUT, @rowcount OUTPUT. Only statements
    // without rows are taken: they run, and the answer is "no cursor" (handle 0).
    if (arguments.size() < 2)
        return fail(out, missingParameter(QStringLiteral("sp_cursoropen"), QStringLiteral("@stmt")));
    const QList<BatchStatement> statements = parseBatch(arguments[1].value.toString());
    // The whole batch is checked before any of it runs, so a refused batch has changed nothing.
    // Statements of a kind other than Sql are let through without a look at their verb.
    for (const BatchStatement& s : statements) {
        if (s.kind == BatchStatement::Kind::Sql && s.verb != u"insert" && s.verb != u"update" && s.verb != u"delete")
            return fail(out, {16937,
                              1,
                              16,
                              QStringLiteral("This server offers no server cursors; use forward-only statements."),
                              {}});
    }
    if (!m_runner.run(statements, {}, out, true)) {
        finish(out, true);
        return false;
    }
    out.returnStatus(0);
    if (returnOutputs) {
        // Only arguments passed as output are answered, each under its own index. The cursor
        // handle at 0 becomes 0, the row count at 4 becomes -1, and the options between them go
        // back as they came.
        for (int i = 0; i < arguments.size(); ++i) {
            if (!arguments[i].output)
                continue;
            const QVariant value = i == 0   ? QVariant(qlonglong{0})
                                   : i == 4 ? QVariant(qlonglong{-1})
                                            : arguments[i].value;
            returnValue(out, i, arguments[i].name, ColumnType::integer(4), value);
        }
    }
    finish(out, false);
    return true;
}

bool Procedures::dataTypeInfo(const QList<RpcParameter>& arguments, TdsWriter& out)
{
    const RpcParameter* type = argumentAt(arguments, 0, QStringLiteral("@data_type"));
    // The namespace is spelled out because the member function of the same name would hide the
    // free one. A missing argument becomes 0, which for SQL Server's procedure means all types.
    const ResultSet result = standin::dataTypeInfo(type ? type->value.toInt() : 0);
    result.write(out);
    out.done(tds::Token::DoneInProc, tds::DoneMore | tds::DoneCount, tds::Command::Select,
             static_cast<quint64>(result.rowCount()));
    out.returnStatus(0);
    finish(out, false);
    return true;
}

// The parameters are read from the declaration in the connection's database, so databases that
// declare oa_mysms differently are each matched by their own list. A database without the
// procedure gives an empty list and the usual "not found" error.
bool Procedures::mySms(const QList<RpcParameter>& arguments, TdsWriter& out, bool returnOutputs)
{
    const QString name = QString::fromLatin1(schema::kProcedureName);
    const QList<ProcedureParameter> declared = schema::procedureParameters(m_connection.db(), name);
    if (declared.isEmpty())
        return fail(out, {2812, 62, 16, QStringLiteral("找不到存储过程 '%1'。").arg(name),
                          QStringLiteral("Could not find stored procedure '%1'.").arg(name)});
    MySmsProcedure procedure(declared);
    if (const auto error = procedure.bind(arguments))
        return fail(out, *error, name);
    // Logged only after bind() succeeded, as call() requires, but before the forced failure below,
    // so a test can still see calls that were made to fail.
    m_connection.logCall(name, procedure.call());
    if (m_connection.state().procedureFails(m_connection.database()))
        return fail(out,
                    {50000, 1, 16, QStringLiteral("过程 %1 执行失败。").arg(name),
                     QStringLiteral("Procedure %1 failed.").arg(name)},
                    name);

    SqliteDb& db = m_connection.db();
    Transaction& transaction = m_connection.transaction();
    QString error;
    // If the client has a transaction open, the effect joins it and the client decides on commit
    // or rollback. Otherwise one is opened for this call alone. "begin immediate" takes SQLite's
    // write lock at once, so a busy database shows up here and not halfway through the procedure.
    const bool ownTransaction = !transaction.active();
    if (!transaction.prepareStatement(db, true, &error) ||
        (ownTransaction && !db.exec(QStringLiteral("begin immediate"), &error)))
        return fail(out, SqlError::fromSqlite(db.handle()), name);
    // Only a transaction opened by this call is rolled back here; one of the client's is left to
    // fail().
    if (const auto failure = procedure.execute(db)) {
        if (ownTransaction)
            db.exec(QStringLiteral("rollback"));
        return fail(out, *failure, name);
    }
    if (ownTransaction && !db.exec(QStringLiteral("commit"), &error)) {
        // A commit that fails, for instance on a busy database, can leave the transaction open,
        // and the next "begin" on this connection would then fail.
        db.exec(QStringLiteral("rollback"));
        return fail(out, SqlError::fromSqlite(db.handle()), name);
    }
    out.returnStatus(0);
    if (returnOutputs) {
        // The type's length is given in bytes and each character takes two, so an output declared
        // with 20 characters is sent as a text of 40 bytes.
        for (const MySmsProcedure::Output& output : procedure.outputs())
            returnValue(out, output.ordinal, output.name, ColumnType::text(output.maxCharacters * 2), output.value);
    }
    finish(out, false);
    return true;
}

} // namespace muhe::standin

namespace muhe::standin {

// Ends an application lock call with a status code, plus an error message if there is one. Unlike
// fail() it returns true and leaves the transaction alone: the refusal reaches the client as a
// message and a code. A code from acquire() goes out without a message.
bool Procedures::lockResult(TdsWriter& out, int code, const QString& procedure, const QString& failure)
{
    if (!failure.isEmpty())
        m_runner.writeError(out, SqlError::general(failure), true, procedure);
    out.returnStatus(code);
    finish(out, !failure.isEmpty());
    return true;
}

bool Procedures::getAppLock(const QList<RpcParameter>& arguments, TdsWriter& out)
{
    const QString name = QStringLiteral("sp_getapplock");
    BoundArguments bound;
    // Arguments that do not fit the declaration are an ordinary call error. Values that fit but
    // make no sense are answered below with the status -999.
    if (const auto error = bindArguments(name, getAppLockParameters(), arguments, bound))
        return fail(out, *error, name);
    const QVariant resource = bound.values[0];
    const std::optional<AppLockTable::Mode> mode = AppLockTable::parseMode(bound.values[1].toString());
    if (resource.isNull() || resource.toString().isEmpty())
        return lockResult(out, -999, name, QStringLiteral("@Resource 不能为空。"));
    if (!mode)
        return lockResult(out, -999, name,
                          QStringLiteral("@LockMode 的值 '%1' 无效。").arg(bound.values[1].toString()));
    if (const QString why = unsupportedOwner(bound.values[2]); !why.isEmpty())
        return lockResult(out, -999, name, why);
    const QVariant timeout = bound.values[3];
    StandinState& state = m_connection.state();
    // A timeout of NULL counts as -1, a wait without end, while 0 is passed on as 0. The function
    // at the end lets such a wait stop when the server shuts down.
    const int code = state.appLocks.acquire(m_connection.database(), resource.toString().left(kMaxResourceLength),
                                            m_connection.spid(), *mode, timeout.isNull() ? -1 : timeout.toInt(),
                                            [&state] { return state.stopping(); });
    return lockResult(out, code, name);
}

bool Procedures::releaseAppLock(const QList<RpcParameter>& arguments, TdsWriter& out)
{
    const QString name = QStringLiteral("sp_releaseapplock");
    BoundArguments bound;
    if (const auto error = bindArguments(name, releaseAppLockParameters(), arguments, bound))
        return fail(out, *error, name);
    // Cut just as in getAppLock(), so that a name of 300 characters reaches release() as the same
    // 255 that acquire() was given.
    const QString resource = bound.values[0].toString().left(kMaxResourceLength);
    if (const QString why = unsupportedOwner(bound.values[1]); !why.isEmpty())
        return lockResult(out, -999, name, why);
    // False means that this session does not hold the lock, which the client gets as a message and
    // -999.
    if (!m_connection.state().appLocks.release(m_connection.database(), resource, m_connection.spid()))
        return lockResult(out, -999, name,
                          QStringLiteral("无法释放应用程序锁(数据库主体: '%1'，资源: '%2')，因为当前未持有该锁。")
                              .arg(bound.values[2].toString(), resource));
    return lockResult(out, 0, name);
}

} // namespace muhe::standin
