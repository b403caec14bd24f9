/*
 * Opens and closes the ODBC environment and connection behind a Qt SQL driver, and runs
 * transactions as plain SQL on one reused statement. open() takes both time-outs from the option
 * text, sets them before connecting, and then asks for the database's code page, which results use
 * to choose how varchar is read. allocateStatement() puts the query time-out on the statements it
 * makes, for results as well as for the driver itself. freeHandles() ends both a failed open and a
 * close, and raises the epoch by which results see that their statement is gone.
 */
#include "odbc/erpodbcdriver.h"

#include "odbc/erpodbcresult.h"
#include "odbc/odbcdiagnostics.h"
#include "odbc/odbctext.h"

#include <QSqlDatabase>
#include <QSqlError>

#include <sqlext.h>

#include <mutex>
#include <vector>

namespace muhe {

namespace {

// The first option with the name decides, whatever its case: "QueryTimeout=0;QueryTimeout=20"
// gives the fallback, not 20, since a value that is no positive number ends the search too.
int timeoutOption(const QString& options, const QString& key, int fallback)
{
    for (const QString& option : options.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = option.section(QLatin1Char('='), 0, 0).trimmed();
        if (name.compare(key, Qt::CaseInsensitive) != 0)
            continue;
        bool ok = false;
        const int seconds = option.section(QLatin1Char('='), 1).trimmed().toInt(&ok);
        // Zero would mean no time limit at all.
        return ok && seconds > 0 ? seconds : fallback;
    }
    return fallback;
}

// Reads the diagnostics out of the handle, so it has to run before that handle is freed and before
// another ODBC call on it replaces them.
QSqlError odbcError(const QString& what, SQLSMALLINT handleType, SQLHANDLE handle, QSqlError::ErrorType type)
{
    QString nativeErrors;
    const QString diagnostics = odbcDiagnostics(handleType, handle, &nativeErrors);
    return QSqlError(what, diagnostics, type, nativeErrors);
}

// ODBC passes integer attributes in the pointer argument itself, so the value is cast and not
// pointed to.
SQLPOINTER integerAttribute(SQLULEN value)
{
    return reinterpret_cast<SQLPOINTER>(value);
}

} // namespace

void ErpOdbcDriver::registerDriver()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QSqlDatabase::registerSqlDriver(QString::fromLatin1(kName), new QSqlDriverCreator<ErpOdbcDriver>);
    });
}

QString ErpOdbcDriver::connectOptions(int loginTimeoutSeconds, int queryTimeoutSeconds)
{
    // timeoutOption() reads this text back, so the names here must match those in loginTimeoutOf()
    // and queryTimeoutOf().
    return QStringLiteral("LoginTimeout=%1;QueryTimeout=%2").arg(loginTimeoutSeconds).arg(queryTimeoutSeconds);
}

int ErpOdbcDriver::loginTimeoutOf(const QString& options)
{
    return timeoutOption(options, QStringLiteral("LoginTimeout"), kDefaultLoginTimeout);
}

int ErpOdbcDriver::queryTimeoutOf(const QString& options)
{
    return timeoutOption(options, QStringLiteral("QueryTimeout"), kDefaultQueryTimeout);
}

ErpOdbcDriver::ErpOdbcDriver() = default;

ErpOdbcDriver::~ErpOdbcDriver()
{
    close();
}

bool ErpOdbcDriver::hasFeature(DriverFeature feature) const
{
    // Named placeholders are not claimed, so Qt rewrites them to positional ones before prepare()
    // sees the text. The query size is not claimed either, in line with ErpOdbcResult::size().
    switch (feature) {
    case Transactions:
    case PreparedQueries:
    case PositionalPlaceholders:
    case Unicode:
    case BLOB:
    case FinishQuery:
        return true;
    default:
        return false;
    }
}

// User, password, host and port are ignored: whatever the connection needs has to stand in the
// connection string given as db.
bool ErpOdbcDriver::open(const QString& db, const QString&, const QString&, const QString&, int, const QString& options)
{
    if (isOpen())
        close();
    const int loginTimeout = loginTimeoutOf(options);
    m_queryTimeout = queryTimeoutOf(options);

    // The error passed in is built before this body runs, so its diagnostics are already read when
    // freeHandles() drops the handles they came from.
    const auto fail = [this](const QSqlError& error) {
        setLastError(error);
        setOpenError(true);
        freeHandles();
        return false;
    };
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_environment)))
        return fail(QSqlError(QStringLiteral("无法分配 ODBC 环境"), QString(), QSqlError::ConnectionError));
    // The ODBC version has to be declared before a connection can be allocated on the environment.
    SQLSetEnvAttr(m_environment, SQL_ATTR_ODBC_VERSION, integerAttribute(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &m_connection)))
        return fail(
            odbcError(QStringLiteral("无法分配 ODBC 连接"), SQL_HANDLE_ENV, m_environment, QSqlError::ConnectionError));
    // The login time-out takes effect only if it is set before SQLDriverConnectW.
    SQLSetConnectAttrW(m_connection, SQL_ATTR_LOGIN_TIMEOUT, integerAttribute(static_cast<SQLULEN>(loginTimeout)),
                       SQL_IS_UINTEGER);
    SQLSetConnectAttrW(m_connection, SQL_ATTR_CONNECTION_TIMEOUT,
                       integerAttribute(static_cast<SQLULEN>(m_queryTimeout)), SQL_IS_UINTEGER);

    // FreeTDS's own query time-out also bounds what the connection asks of the server outside a
    // statement (a cancel, a reset), which would otherwise wait for ever.
    QString connectionString = db.trimmed();
    // Separates the appended option from the caller's last one: "DSN=x" becomes
    // "DSN=x;Timeout=30;" with the default query time-out.
    if (!connectionString.isEmpty() && !connectionString.endsWith(QLatin1Char(';')))
        connectionString += QLatin1Char(';');
    connectionString += QStringLiteral("Timeout=%1;").arg(m_queryTimeout);
    std::vector<SQLWCHAR> text = toSqlWChar(connectionString);
    SQLSMALLINT length = 0;
    const SQLRETURN r =
        SQLDriverConnectW(m_connection, nullptr, text.data(), SQL_NTS, nullptr, 0, &length, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(r))
        return fail(
            odbcError(QStringLiteral("无法连接数据库"), SQL_HANDLE_DBC, m_connection, QSqlError::ConnectionError));
    setOpen(true);
    setOpenError(false);
    // An unanswered question gives 0 and so false: the connection still opens, and varchar is then
    // not treated as code page 936.
    m_codePage936 = databaseCodePage() == 936;
    return true;
}

int ErpOdbcDriver::databaseCodePage() const
{
    static const char* const query =
        "select cast(collationproperty(cast(databasepropertyex(db_name(), 'Collation') as nvarchar(128)), "
        "'CodePage') as int)";
    const SQLHSTMT statement = allocateStatement();
    if (statement == SQL_NULL_HSTMT)
        return 0;
    std::vector<SQLWCHAR> text = toSqlWChar(QString::fromLatin1(query));
    SQLINTEGER codePage = 0;
    SQLLEN indicator = 0;
    // The steps stop at the first failure. The indicator is checked as well, because a NULL answer
    // is a successful read that leaves no code page.
    const bool read = SQL_SUCCEEDED(SQLExecDirectW(statement, text.data(), SQL_NTS)) &&
                      SQL_SUCCEEDED(SQLFetch(statement)) &&
                      SQL_SUCCEEDED(SQLGetData(statement, 1, SQL_C_SLONG, &codePage, sizeof codePage, &indicator)) &&
                      indicator != SQL_NULL_DATA;
    // Read to its end: a result left open is cancelled by the driver, one more round trip.
    while (SQL_SUCCEEDED(SQLFetch(statement))) {
    }
    while (SQL_SUCCEEDED(SQLMoreResults(statement))) {
    }
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    return read ? codePage : 0;
}

void ErpOdbcDriver::close()
{
    // Without an open connection this skips the disconnect and just clears the state, so closing
    // twice does no harm.
    if (m_connection != SQL_NULL_HDBC && isOpen() && !SQL_SUCCEEDED(SQLDisconnect(m_connection))) {
        // A transaction still open keeps the connection; it goes unfinished.
        SQLEndTran(SQL_HANDLE_DBC, m_connection, SQL_ROLLBACK);
        SQLDisconnect(m_connection);
    }
    freeHandles();
    setOpen(false);
}

void ErpOdbcDriver::freeHandles()
{
    m_codePage936 = false;
    // Disconnecting frees the connection's statements; results made on it must not free them again.
    ++m_epoch;
    // Forgotten and not freed, as disconnecting has already taken it; the next transaction request
    // allocates a new one.
    m_transactionStatement = SQL_NULL_HSTMT;
    // The connection goes before the environment it was allocated on, which ODBC does not free
    // while a connection remains. Both are then set to null so that a second call finds nothing to
    // free.
    if (m_connection != SQL_NULL_HDBC)
        SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
    if (m_environment != SQL_NULL_HENV)
        SQLFreeHandle(SQL_HANDLE_ENV, m_environment);
    m_connection = SQL_NULL_HDBC;
    m_environment = SQL_NULL_HENV;
}

SQLHSTMT ErpOdbcDriver::allocateStatement() const
{
    SQLHSTMT statement = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &statement)))
        return SQL_NULL_HSTMT;
    SQLSetStmtAttrW(statement, SQL_ATTR_QUERY_TIMEOUT, integerAttribute(static_cast<SQLULEN>(m_queryTimeout)),
                    SQL_IS_UINTEGER);
    return statement;
}

QSqlResult* ErpOdbcDriver::createResult() const
{
    return new ErpOdbcResult(this);
}

// Transactions are the server's own (BEGIN, COMMIT, ROLLBACK TRANSACTION) while the connection
// stays in autocommit mode: switching autocommit makes FreeTDS begin a transaction, commit and
// begin the next one, then roll that one back, three round trips where two do. Their statement is
// made once per connection: every message's write-back runs two of them.
bool ErpOdbcDriver::runTransactionStatement(const char* sql, const QString& what)
{
    if (!isOpen())
        return false;
    if (m_transactionStatement == SQL_NULL_HSTMT)
        m_transactionStatement = allocateStatement();
    const SQLHSTMT statement = m_transactionStatement;
    if (statement == SQL_NULL_HSTMT) {
        setLastError(odbcError(what, SQL_HANDLE_DBC, m_connection, QSqlError::TransactionError));
        return false;
    }
    std::vector<SQLWCHAR> text = toSqlWChar(QString::fromLatin1(sql));
    SQLRETURN r = SQLExecDirectW(statement, text.data(), SQL_NTS);
    // Runs through all results, since an error may come after the first one. Success is therefore
    // SQL_NO_DATA, the end of the results, and not the return code of the execution.
    while (SQL_SUCCEEDED(r))
        r = SQLMoreResults(statement);
    const bool ok = r == SQL_NO_DATA;
    if (!ok)
        setLastError(odbcError(what, SQL_HANDLE_STMT, statement, QSqlError::TransactionError));
    // Closes the cursor but keeps the handle, ready for the next BEGIN, COMMIT or ROLLBACK.
    SQLFreeStmt(statement, SQL_CLOSE);
    return ok;
}

bool ErpOdbcDriver::beginTransaction()
{
    return runTransactionStatement("BEGIN TRANSACTION", QStringLiteral("无法开始事务"));
}

bool ErpOdbcDriver::commitTransaction()
{
    return runTransactionStatement("COMMIT TRANSACTION", QStringLiteral("无法提交事务"));
}

// Succeeds without doing anything when the server has no transaction open, so it can follow an
// error that already ended it.
bool ErpOdbcDriver::rollbackTransaction()
{
    // The server may have ended the transaction itself already (an error that aborts it).
    return runTransactionStatement("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION", QStringLiteral("无法回滚事务"));
}

QVariant ErpOdbcDriver::handle() const
{
    return QVariant::fromValue(static_cast<void*>(m_connection));
}

} // namespace muhe
