#pragma once

#include "data/erpencryption.h"

#include <QString>
#include <QStringList>

namespace muhe {

enum class ConnectionKind { LocalFile = 0, Server = 1 };

// A named connection definition: the driver and its parameter list, one "Key=Value" per entry,
// in the order the registry writes them.
struct ConnectionDefinition {
    QString name;
    QString driverId; // "SQLite" or "MSSQL"
    int kind = 0;
    QStringList parameters;

    QString value(const QString& key) const;
    bool pooled() const
    {
        return value(QStringLiteral("Pooled")).compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    }
};

// The parameter list of a definition. A server definition with a login uses SQL Server
// authentication with it; only one without a login falls back to the operating-system account.
QStringList definitionParameters(int kind, const QString& driverId, const QString& server, const QString& database,
                                 const QString& login, const QString& password, const QString& appDir);

// The ODBC connection string of a server definition, for unixODBC and the driver "SQL Server",
// encrypted as `encryption` says (under Require through a section of our freetds.conf).
// Every value is quoted so that none can add or change a keyword; throws DatabaseError for a
// value that cannot be quoted or written.
QString odbcConnectionString(const ConnectionDefinition& definition, const ErpEncryption& encryption = {});

// Where a server definition's "Server" points: host, port (empty for the default) and named
// instance ("host\instance"; empty for the default instance).
struct ServerAddress {
    QString host;
    QString port;
    QString instance;
};
ServerAddress serverAddress(const ConnectionDefinition& definition);

// The QSQLITE database name of a local-file definition: a URI that opens the file for reading and
// writing but never creates it.
QString sqliteDatabaseUri(const ConnectionDefinition& definition);

} // namespace muhe
