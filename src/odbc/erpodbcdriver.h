#pragma once

#include <QSqlDriver>

#include <sql.h>

#include <cstdint>

namespace muhe {

// The Qt SQL driver through which the system reaches the ERP's SQL Server: unixODBC and the
// FreeTDS driver, used through the wide-character ODBC functions. Qt's own QODBC driver reads
// and binds every text in the client character set when the driver is FreeTDS, and cuts texts
// whose UTF-8 form is longer than the column's size in characters; this one reads texts as
// UTF-16 in chunks and binds them as nvarchar, so that texts of any length arrive exactly.
//
// The database name is the ODBC connection string. Opening asks the server for the code page of
// the database's collation (one statement). Connect options (";"-separated):
// LoginTimeout=<s> bounds the connection and login, QueryTimeout=<s> every statement and the
// transaction requests; both default to kDefault*.
class ErpOdbcDriver final : public QSqlDriver {
public:
    static constexpr auto kName = "MUHE_ERPODBC";
    static constexpr int kDefaultLoginTimeout = 15;
    static constexpr int kDefaultQueryTimeout = 30;

    // Makes the driver known to QSqlDatabase under kName; any thread, any number of times.
    static void registerDriver();
    static QString connectOptions(int loginTimeoutSeconds, int queryTimeoutSeconds);
    // The login and query time-outs a connectOptions() text gives (or their defaults).
    static int loginTimeoutOf(const QString& options);
    static int queryTimeoutOf(const QString& options);

    ErpOdbcDriver();
    ~ErpOdbcDriver() override;

    bool hasFeature(DriverFeature feature) const override;
    bool open(const QString& db, const QString& user, const QString& password, const QString& host, int port,
              const QString& options) override;
    void close() override;
    QSqlResult* createResult() const override;
    bool beginTransaction() override;
    bool commitTransaction() override;
    bool rollbackTransaction() override;
    QVariant handle() const override;

    SQLHDBC connection() const { return m_connection; }
    // A new statement on the connection, carrying the query time-out; SQL_NULL_HSTMT when none
    // could be made, with the reason in the connection's diagnostics.
    SQLHSTMT allocateStatement() const;
    // Changes when the connection closes: statements of an earlier connection are gone with it.
    std::uint64_t connectionEpoch() const { return m_epoch; }
    // Whether the database's collation keeps varchar in code page 936 (Chinese_PRC_*), asked when
    // the connection opens: its varchar columns are then read as bytes and decoded as Windows
    // does, not as FreeTDS does.
    bool varcharIsCodePage936() const { return m_codePage936; }

private:
    bool runTransactionStatement(const char* sql, const QString& what);
    // The code page of the database's collation; 0 when the server does not say.
    int databaseCodePage() const;
    void freeHandles();

    SQLHENV m_environment = SQL_NULL_HENV;
    SQLHDBC m_connection = SQL_NULL_HDBC;
    SQLHSTMT m_transactionStatement = SQL_NULL_HSTMT; // BEGIN, COMMIT and ROLLBACK, kept while connected
    int m_queryTimeout = kDefaultQueryTimeout;
    std::uint64_t m_epoch = 0;
    bool m_codePage936 = false;
};

} // namespace muhe
