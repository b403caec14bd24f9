#pragma once

#include "odbc/odbccolumn.h"
#include "odbc/odbcparameters.h"

#include <QList>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlResult>
#include <QVariant>

#include <sql.h>

#include <cstdint>

namespace muhe {

class ErpOdbcDriver;

// One statement of ErpOdbcDriver. Results are read forward only, a whole row at a time; every
// statement carries the connection's query time-out. numeric and decimal columns come as their
// exact text under QSql::HighPrecision, else as double. A statement with output parameters (a
// procedure call) is run to its end, so that its outputs and any error it raises late are known
// when exec() returns. A batch's further results come with nextResult(); an error raised after a
// result's rows fails the read that reaches their end.
class ErpOdbcResult final : public QSqlResult {
public:
    explicit ErpOdbcResult(const ErpOdbcDriver* driver);
    ~ErpOdbcResult() override;
    ErpOdbcResult(const ErpOdbcResult&) = delete;
    ErpOdbcResult& operator=(const ErpOdbcResult&) = delete;

    QVariant handle() const override;

protected:
    bool reset(const QString& query) override;
    bool prepare(const QString& query) override;
    bool exec() override;
    bool fetch(int index) override;
    bool fetchNext() override;
    bool fetchFirst() override;
    bool fetchLast() override;
    bool nextResult() override;
    QVariant data(int field) override;
    bool isNull(int field) override;
    int size() override;
    int numRowsAffected() override;
    QSqlRecord record() const override;
    void detachFromResultSet() override;

private:
    const ErpOdbcDriver* odbcDriver() const;
    OdbcReading reading() const;
    bool newStatement();
    void freeStatement();
    void clearResult();
    // After SQLExecDirect or SQLExecute: finds the first result with columns, or with `toTheEnd`
    // runs through all results.
    bool finishExecution(SQLRETURN r, bool toTheEnd);
    bool describeColumns(SQLSMALLINT count);
    bool readRow();
    bool fail(const QString& what, QSqlError::ErrorType type);

    SQLHSTMT m_statement = SQL_NULL_HSTMT;
    std::uint64_t m_epoch = 0;
    QSqlRecord m_record;
    QList<SQLSMALLINT> m_columnTypes;
    QVariantList m_row;
    SQLLEN m_rowsAffected = -1;
    bool m_nextResultReady = false; // the end of a result's rows moved on to the next result
    OdbcParameters m_parameters;
};

} // namespace muhe
