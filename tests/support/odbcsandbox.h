#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTemporaryDir>

namespace muhe::test {

// Private FreeTDS and unixODBC configuration for the test process: freetds.conf, odbcinst.ini (the
// driver "SQL Server", copied from the system's registration made by scripts/setup) and an empty
// odbc.ini in a temporary folder, named by FREETDSCONF, ODBCSYSINI and ODBCINI until destruction.
// Create it before the process first uses ODBC: unixODBC remembers where it found its files.
// Child processes (tsql) inherit the environment and so the same configuration.
class OdbcSandbox {
public:
    OdbcSandbox();
    ~OdbcSandbox();
    OdbcSandbox(const OdbcSandbox&) = delete;
    OdbcSandbox& operator=(const OdbcSandbox&) = delete;

    // Empty when the sandbox is ready, else what went wrong.
    const QString& error() const { return m_error; }
    QString path() const { return m_dir.path(); }

    // An ODBC connection string for the FreeTDS driver, as the program builds it.
    static QString connectionString(quint16 port, const QString& database, const QString& user, const QString& password,
                                    const QString& extra = {});

private:
    void setEnv(const char* name, const QString& value);

    QTemporaryDir m_dir;
    QString m_error;
    QHash<QByteArray, QByteArray> m_previous; // unset variables map to a null QByteArray
};

} // namespace muhe::test
