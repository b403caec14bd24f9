/*
 * Runs statements and reads their rows forward, one at a time, for a Qt query on the driver's
 * connection. reset() executes text directly, while prepare() is followed by exec(), which binds
 * the values; both ways meet in finishExecution(), which walks the batch to its first result with
 * columns or, for output parameters, to its end. fetchNext() has readRow() copy a whole row into
 * m_row, where data() and isNull() look it up. The active and select flags, the position and
 * m_nextResultReady carry the state between calls, and the stored connection epoch tells whether
 * the statement still exists.
 */
#include "odbc/erpodbcresult.h"

#include "odbc/erpodbcdriver.h"
#include "odbc/odbccolumn.h"
#include "odbc/odbcdiagnostics.h"
#include "odbc/odbctext.h"

#include <QSqlError>
#include <QSqlField>

#include <sqlext.h>

#include <iterator>
#include <utility>
#include <vector>

namespace muhe {

ErpOdbcResult::ErpOdbcResult(const ErpOdbcDriver* driver)
    : QSqlResult(driver)
{}

ErpOdbcResult::~ErpOdbcResult()
{
    freeStatement();
}

// The cast holds because the constructor takes nothing but an ErpOdbcDriver. The result can be
// null, which the callers check.
const ErpOdbcDriver* ErpOdbcResult::odbcDriver() const
{
    return static_cast<const ErpOdbcDriver*>(driver());
}

OdbcReading ErpOdbcResult::reading() const
{
    OdbcReading reading;
    reading.codePage936 = odbcDriver() && odbcDriver()->varcharIsCodePage936();
    reading.decimalsAsText = numericalPrecisionPolicy() == QSql::HighPrecision;
    return reading;
}

QVariant ErpOdbcResult::handle() const
{
    return QVariant::fromValue(static_cast<void*>(m_statement));
}

// Returns false so that callers can write "return fail(...)". The diagnostics are read first,
// because the SQLFreeStmt below would replace them.
bool ErpOdbcResult::fail(const QString& what, QSqlError::ErrorType type)
{
    QString nativeErrors;
    const QString diagnostics = odbcDiagnostics(SQL_HANDLE_STMT, m_statement, &nativeErrors);
    setLastError(QSqlError(what, diagnostics, type, nativeErrors));
    // What the statement had not read yet goes: the connection serves one statement at a time,
    // and another statement of it must not meet an invalid cursor state.
    if (m_statement != SQL_NULL_HSTMT)
        SQLFreeStmt(m_statement, SQL_CLOSE);
    m_nextResultReady = false;
    setActive(false);
    return false;
}

// Frees the handle only under the epoch it was made in. After a close, or a close and reopen, the
// epochs differ and the handle is just forgotten; freeing it would be a second free.
void ErpOdbcResult::freeStatement()
{
    const ErpOdbcDriver* owner = odbcDriver();
    // A statement of a connection that has closed went with it.
    if (m_statement != SQL_NULL_HSTMT && owner && owner->connectionEpoch() == m_epoch)
        SQLFreeHandle(SQL_HANDLE_STMT, m_statement);
    m_statement = SQL_NULL_HSTMT;
}

// Resets what one execution produced but leaves m_statement alone, so that exec() can call it on a
// prepared statement and run that again.
void ErpOdbcResult::clearResult()
{
    m_record.clear();
    m_columnTypes.clear();
    m_row.clear();
    m_rowsAffected = -1;
    m_nextResultReady = false;
    setAt(QSql::BeforeFirstRow);
    setSelect(false);
    setActive(false);
}

bool ErpOdbcResult::newStatement()
{
    freeStatement();
    clearResult();
    const ErpOdbcDriver* owner = odbcDriver();
    if (!owner || !owner->isOpen() || owner->connection() == SQL_NULL_HDBC) {
        setLastError(QSqlError(QStringLiteral("数据库连接未打开"), QString(), QSqlError::ConnectionError));
        return false;
    }
    m_statement = owner->allocateStatement();
    if (m_statement == SQL_NULL_HSTMT) {
        setLastError(QSqlError(QStringLiteral("无法分配语句句柄"), odbcDiagnostics(SQL_HANDLE_DBC, owner->connection()),
                               QSqlError::StatementError));
        return false;
    }
    // Taken together with the handle: freeStatement() compares it with the driver's current epoch.
    m_epoch = owner->connectionEpoch();
    return true;
}

bool ErpOdbcResult::reset(const QString& query)
{
    if (!newStatement())
        return false;
    std::vector<SQLWCHAR> text = toSqlWChar(query);
    const SQLRETURN r = SQLExecDirectW(m_statement, text.data(), SQL_NTS);
    return finishExecution(r, false);
}

bool ErpOdbcResult::prepare(const QString& query)
{
    if (!newStatement())
        return false;
    std::vector<SQLWCHAR> text = toSqlWChar(query);
    if (!SQL_SUCCEEDED(SQLPrepareW(m_statement, text.data(), SQL_NTS)))
        return fail(QStringLiteral("无法准备语句"), QSqlError::StatementError);
    return true;
}

// May be called repeatedly after one prepare(); each call starts by clearing the previous
// execution's result, cursor and bindings.
bool ErpOdbcResult::exec()
{
    if (m_statement == SQL_NULL_HSTMT) {
        setLastError(QSqlError(QStringLiteral("语句尚未准备"), QString(), QSqlError::StatementError));
        return false;
    }
    clearResult();
    // A cursor left open by the last execution would make SQLExecute fail, and the old parameter
    // bindings go before bind() sets the new ones.
    SQLFreeStmt(m_statement, SQL_CLOSE);
    SQLFreeStmt(m_statement, SQL_RESET_PARAMS);

    QList<QSql::ParamType> types;
    for (int i = 0; i < boundValueCount(); ++i)
        types.append(bindValueType(i));
    QString error;
    if (!m_parameters.bind(m_statement, boundValues(), types, &error)) {
        setLastError(QSqlError(QStringLiteral("无法绑定参数"), error, QSqlError::StatementError));
        return false;
    }
    // Output parameters are filled in once all results have been passed, so with them the batch is
    // run to its end and its rows cannot be fetched.
    const bool outputs = hasOutValues();
    const SQLRETURN r = SQLExecute(m_statement);
    if (!finishExecution(r, outputs))
        return false;
    if (outputs)
        m_parameters.readOutputs(boundValues());
    return true;
}

// Takes the return code of an execution or of SQLMoreResults. It stops at the first result with
// columns, ready to fetch, unless toTheEnd is set; otherwise it ends at SQL_NO_DATA, active but
// not a select.
bool ErpOdbcResult::finishExecution(SQLRETURN r, bool toTheEnd)
{
    if (r != SQL_NO_DATA && !SQL_SUCCEEDED(r))
        return fail(QStringLiteral("执行语句失败"), QSqlError::StatementError);
    while (r != SQL_NO_DATA) {
        SQLSMALLINT columns = 0;
        if (!SQL_SUCCEEDED(SQLNumResultCols(m_statement, &columns)))
            return fail(QStringLiteral("无法读取结果"), QSqlError::StatementError);
        if (columns > 0 && !toTheEnd) {
            if (!describeColumns(columns))
                return false;
            setSelect(true);
            setActive(true);
            return true;
        }
        if (columns == 0) {
            SQLLEN rows = -1;
            // A negative count means that none is known and leaves the earlier one. The last known
            // count wins: updates of 3 rows and then 1 row before a select leave 1.
            if (SQL_SUCCEEDED(SQLRowCount(m_statement, &rows)) && rows >= 0)
                m_rowsAffected = rows;
        }
        // Leaves a result with columns unread, as the caller asked for the end.
        r = SQLMoreResults(m_statement);
        if (r != SQL_NO_DATA && !SQL_SUCCEEDED(r))
            return fail(QStringLiteral("执行语句失败"), QSqlError::StatementError);
    }
    setSelect(false);
    setActive(true);
    return true;
}

bool ErpOdbcResult::nextResult()
{
    if (m_statement == SQL_NULL_HSTMT || !isActive())
        return false;
    // readRow() may already have moved on to the next result when the rows ran out. The flag says
    // so and is used up here; a second SQLMoreResults would skip that result.
    const SQLRETURN r = std::exchange(m_nextResultReady, false) ? SQL_SUCCESS : SQLMoreResults(m_statement);
    m_record.clear();
    m_columnTypes.clear();
    m_row.clear();
    setSelect(false);
    setAt(QSql::BeforeFirstRow);
    if (r == SQL_NO_DATA) {
        SQLFreeStmt(m_statement, SQL_CLOSE);
        setActive(false);
        return false;
    }
    // Results without columns are passed over, so true means that there are rows to fetch. If only
    // row counts followed, this gives false while the query stays active.
    return finishExecution(r, false) && isSelect();
}

bool ErpOdbcResult::describeColumns(SQLSMALLINT count)
{
    for (SQLUSMALLINT column = 1; column <= static_cast<SQLUSMALLINT>(count); ++column) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        if (!SQL_SUCCEEDED(SQLDescribeColW(m_statement, column, name, static_cast<SQLSMALLINT>(std::size(name)),
                                           &nameLength, &type, &size, &digits, &nullable)))
            return fail(QStringLiteral("无法读取结果的列"), QSqlError::StatementError);
        // nameLength is the full length even when the name was cut to fit, so it is held to the
        // 255 units the buffer takes beside its terminator: a name of 300 units is read as 255.
        const qsizetype units = std::min<qsizetype>(nameLength, static_cast<qsizetype>(std::size(name)) - 1);
        QSqlField field(fromSqlWChar(name, units), metaTypeOfSqlType(type, reading()));
        field.setRequired(nullable == SQL_NO_NULLS);
        m_record.append(field);
        m_columnTypes.append(type);
    }
    return true;
}

// False means either the end of the rows or a failure; only a failure sets the last error, and
// fetchLast() relies on that difference.
bool ErpOdbcResult::readRow()
{
    const SQLRETURN r = SQLFetch(m_statement);
    if (r == SQL_NO_DATA) {
        // What follows the rows: the statement's end, which frees the connection (it serves one
        // statement at a time), another result of a batch, or an error raised after them.
        const SQLRETURN more = SQLMoreResults(m_statement);
        if (more == SQL_NO_DATA) {
            SQLFreeStmt(m_statement, SQL_CLOSE);
            return false;
        }
        if (!SQL_SUCCEEDED(more))
            return fail(QStringLiteral("执行语句失败"), QSqlError::StatementError);
        m_nextResultReady = true;
        return false;
    }
    if (!SQL_SUCCEEDED(r))
        return fail(QStringLiteral("无法读取行"), QSqlError::StatementError);
    m_row.clear();
    const OdbcReading reading = this->reading();
    // Columns are read from left to right, as SQLGetData requires of a driver unless it offers
    // more. ODBC counts them from 1, the lists from 0. If one fails, the whole row is dropped, so
    // m_row does not keep a partial row.
    for (qsizetype i = 0; i < m_columnTypes.size(); ++i) {
        QVariant value;
        QString error;
        if (!readOdbcColumn(m_statement, static_cast<SQLUSMALLINT>(i + 1), m_columnTypes[i], reading, &value, &error)) {
            m_row.clear();
            setLastError(QSqlError(QStringLiteral("无法读取第 %1 列").arg(i + 1), error, QSqlError::StatementError));
            return false;
        }
        m_row.append(value);
    }
    return true;
}

bool ErpOdbcResult::fetchNext()
{
    if (!isActive() || !isSelect() || m_statement == SQL_NULL_HSTMT)
        return false;
    if (!readRow())
        return false;
    // The position before the first row is negative, so the first row read becomes 0.
    setAt(at() < 0 ? 0 : at() + 1);
    return true;
}

bool ErpOdbcResult::fetchFirst()
{
    // Forward only: the first row can be had only before any other.
    return at() == QSql::BeforeFirstRow && fetchNext();
}

// Reaches a later row by reading those between: from row 2, index 5 takes three fetches. For an
// earlier row the loop does not run and the answer is false.
bool ErpOdbcResult::fetch(int index)
{
    if (index == at())
        return at() >= 0;
    while (at() < index) {
        if (!fetchNext())
            return false;
    }
    return at() == index;
}

bool ErpOdbcResult::fetchLast()
{
    if (at() == QSql::AfterLastRow)
        return false;
    QVariantList last;
    int lastAt = at();
    // With no size known, the last row is found by reading until nothing comes. Each row is
    // remembered because a failed read clears m_row, and the check of the last error then tells a
    // failure from the end.
    while (fetchNext()) {
        last = m_row;
        lastAt = at();
    }
    if (lastAt < 0 || lastError().isValid())
        return false;
    m_row = last;
    setAt(lastAt);
    return true;
}

QVariant ErpOdbcResult::data(int field)
{
    // A field outside the row, or any field when no row is held, gives an invalid QVariant, which
    // isNull() reports as null.
    return m_row.value(field);
}

bool ErpOdbcResult::isNull(int field)
{
    return m_row.value(field).isNull();
}

int ErpOdbcResult::size()
{
    // Minus one tells Qt that the size is unknown: rows are counted only as they are fetched.
    return -1;
}

int ErpOdbcResult::numRowsAffected()
{
    return static_cast<int>(m_rowsAffected);
}

QSqlRecord ErpOdbcResult::record() const
{
    return m_record;
}

// Gives up unread rows so that the connection can serve another statement, but keeps the handle,
// so a prepared statement can be executed again.
void ErpOdbcResult::detachFromResultSet()
{
    if (m_statement != SQL_NULL_HSTMT)
        SQLFreeStmt(m_statement, SQL_CLOSE);
}

} // namespace muhe
