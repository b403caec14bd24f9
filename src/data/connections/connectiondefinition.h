#pragma once

#include "data/sqlserver/erpencryption.h"
#include "data/sqlserver/servername.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace muhe {

enum class ConnectionKind { LocalFile = 0, Server = 1 };

// A named connection definition: the driver and its parameter list, one "Key=Value" per entry,
// in the order the registry writes them.
struct ConnectionDefinition {
    QString name;
    QString driverId; // "SQLite" or "MSSQL"
    ConnectionKind kind = ConnectionKind::LocalFile;
    QStringList parameters;
    // Where a server definition's server is reached when that is not "Server" as written: through
    // an alias of [ServerAliases], or the system database's server for a srvname that names "this
    // machine" on Windows. Empty: "Server". "Server" stays as written: it names the queue.
    QString address;

    QString value(const QString& key) const;
    bool pooled() const
    {
        return value(QStringLiteral("Pooled")).compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    }
};

// The parameter list of a definition. A server definition with a login uses SQL Server
// authentication with it; only one without a login falls back to the operating-system account.
QStringList definitionParameters(ConnectionKind kind, const QString& driverId, const QString& server,
                                 const QString& database, const QString& login, const QString& password,
                                 const QString& appDir);

// Where a server definition's server is reached: `address` or else "Server", as written; a name
// for this machine (".", "(local)", "localhost", or none) is 127.0.0.1.
ServerAddress serverAddress(const ConnectionDefinition& definition);

// How a connection goes to its server, as found out before the login (ConnectionRoute in
// connectionroute.h finds it): the TCP port, and whether everything is to be encrypted although
// Encrypt=request does not insist.
struct ConnectionRoute {
    std::optional<quint16> port; // none: the port written, else SQL Server's 1433
    bool encryptEverything = false;
};

// The size up to which SQL Server sends a text or binary (max) value (SET TEXTSIZE, which FreeTDS
// sends after the login): just above what the driver reads of one column, so that every value it
// takes arrives whole and a larger one costs no more than that.
inline constexpr int kTextSize = 4 * 1024 * 1024 + 2;

// The ODBC connection string of a server definition, for unixODBC and the driver "SQL Server",
// encrypted as `encryption` says (under Require through a section of our freetds.conf). The login
// asks for no session language (the login's default, as the Windows driver does, so that the
// server words its messages as it words them for the ERP), names the program (APP=, the
// application's name) and raises the text size to kTextSize. Every value is quoted so that none can
// add or change a keyword; throws DatabaseError for a value that cannot be quoted or written, a
// port that is no number, and an empty login name (FreeTDS would try Kerberos and say no more
// than that the connection failed).
QString odbcConnectionString(const ConnectionDefinition& definition, const ErpEncryption& encryption = {},
                             const ConnectionRoute& route = {});

// The QSQLITE database name of a local-file definition: a URI that opens the file for reading and
// writing but never creates it.
QString sqliteDatabaseUri(const ConnectionDefinition& definition);

} // namespace muhe
