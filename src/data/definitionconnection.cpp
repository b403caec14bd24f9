/*
 * Turns a connection definition into an open Qt connection, either to a local SQLite file or to
 * SQL Server through the ODBC driver. OwnConnection adds a name that is unique in the process and
 * undoes the registration when it is destroyed.
 */
#include "data/definitionconnection.h"

#include "data/databaseerror.h"
#include "odbc/erpodbcdriver.h"
#include "platform/smallfile.h"

#include <QSqlError>

#include <atomic>
#include <cstdint>

namespace muhe {

// Ignores case; an id that is neither of the two gives an empty driver name.
QString qtDriverFor(const QString& driverId)
{
    if (driverId.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("QSQLITE");
    if (driverId.compare(QLatin1String("MSSQL"), Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(ErpOdbcDriver::kName);
    return QString();
}

QString uniqueConnectionName(const QString& prefix)
{
    // Atomic, so threads asking at once get different numbers. Qt replaces an existing connection
    // when its name is added again, so a repeated name would break the earlier one.
    static std::atomic<std::uint64_t> counter{0};
    return prefix + QString::number(++counter);
}

QSqlDatabase openConnection(const ConnectionDefinition& definition, const QString& qtName, const QString& serverOptions,
                            const ErpEncryption& encryption)
{
    const bool localFile = definition.kind == static_cast<int>(ConnectionKind::LocalFile);
    // Made before the connection is added: it throws for a value it cannot pass.
    const QString databaseName =
        localFile ? sqliteDatabaseUri(definition) : odbcConnectionString(definition, encryption);
    // SQLite would read a FIFO in the file's place until something writes to it: never.
    if (localFile) {
        const QString path = definition.value(QStringLiteral("Database"));
        if (const QString problem = whyNotARegularFile(path); !problem.isEmpty())
            throw DatabaseError(QStringLiteral("%1 无法打开：%2").arg(path, problem));
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(qtDriverFor(definition.driverId), qtName);
    db.setDatabaseName(databaseName);
    // The URI option makes SQLite read the database name as a URI; a locked file is retried for up
    // to 5000 ms before the call fails.
    db.setConnectOptions(localFile ? QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000") : serverOptions);
    if (!db.open()) {
        // The error is copied before the handle is dropped, and the handle is dropped before the
        // name is removed, because Qt expects no live copy then. OwnConnection relies on this
        // cleanup: its destructor does not run when its constructor throws.
        const QSqlError error = db.lastError();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(qtName);
        throw DatabaseError(error);
    }
    return db;
}

OwnConnection::OwnConnection(const ConnectionDefinition& definition, const QString& serverOptions,
                             const ErpEncryption& encryption)
    : m_name(uniqueConnectionName(QStringLiteral("muhe-own-")))
    , m_database(openConnection(definition, m_name, serverOptions, encryption))
{}

// Copies of the connection and queries made on it must be gone by now, or removing the name leaves
// them unusable.
OwnConnection::~OwnConnection()
{
    m_database.close();
    m_database = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

} // namespace muhe
