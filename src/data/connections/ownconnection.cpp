#include "data/connections/ownconnection.h"

#include "data/connections/databaseerror.h"
#include "data/sqlserver/connectionroute.h"
#include "odbc/erpodbcdriver.h"
#include "platform/smallfile.h"

#include <QSqlError>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace muhe {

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
    static std::atomic<std::uint64_t> counter{0};
    return prefix + QString::number(++counter);
}

namespace {

// A SQL Server connection's connection string and options: what is to be known before FreeTDS
// logs in is found first, within the login time-out, and FreeTDS has what is left of it (a second
// at least).
std::pair<QString, QString> serverConnection(const ConnectionDefinition& definition, const QString& serverOptions,
                                             const ErpEncryption& encryption)
{
    using Clock = std::chrono::steady_clock;
    // A value the driver cannot take is refused before anything goes to the server.
    odbcConnectionString(definition, encryption);
    const int loginTimeout = ErpOdbcDriver::loginTimeoutOf(serverOptions);
    const Clock::time_point start = Clock::now();
    const ConnectionRoute route =
        findConnectionRoute(serverAddress(definition), encryption, start + std::chrono::seconds(loginTimeout));
    const auto spent = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
    const int left = std::max(1, loginTimeout - static_cast<int>(spent.count()));
    return {odbcConnectionString(definition, encryption, route),
            ErpOdbcDriver::connectOptions(left, ErpOdbcDriver::queryTimeoutOf(serverOptions))};
}

} // namespace

QSqlDatabase openConnection(const ConnectionDefinition& definition, const QString& qtName, const QString& serverOptions,
                            const ErpEncryption& encryption)
{
    const bool localFile = definition.kind == ConnectionKind::LocalFile;
    // Made before the connection is added: it throws for a value it cannot pass.
    const auto [databaseName, options] =
        localFile
            ? std::pair{sqliteDatabaseUri(definition), QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000")}
            : serverConnection(definition, serverOptions, encryption);
    // SQLite would read a FIFO in the file's place until something writes to it: never.
    if (localFile) {
        const QString path = definition.value(QStringLiteral("Database"));
        if (const QString problem = whyNotARegularFile(path); !problem.isEmpty())
            throw DatabaseError(QStringLiteral("%1 无法打开：%2").arg(path, problem));
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(qtDriverFor(definition.driverId), qtName);
    db.setDatabaseName(databaseName);
    db.setConnectOptions(options);
    if (!db.open()) {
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

OwnConnection::~OwnConnection()
{
    m_database.close();
    m_database = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

} // namespace muhe
