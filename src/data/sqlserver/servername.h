#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace muhe {

// SQL Server's own port, where a server written without a port or an instance listens.
inline constexpr quint16 kSqlServerPort = 1433;

// A SQL Server as a login or xt_sysinfo.srvname writes it: "host", "host,port", "host\instance"
// (whose port SQL Server Browser tells) or "host\instance,port" (the port wins).
struct ServerAddress {
    QString host;
    QString port;     // empty: the instance's, or 1433
    QString instance; // empty: the default instance

    static ServerAddress parse(const QString& written);
    // The written form again: host[\instance][,port].
    QString text() const;
};

// A port as written after the comma; none (or, for portNumber, DatabaseError) for one that is no
// port number.
std::optional<quint16> parsePort(const QString& written);
quint16 portNumber(const QString& written);

// Whether `host` is a name by which the Windows driver means the SQL Server on its own machine,
// reached there through shared memory: ".", "(local)" and "localhost", without regard to case.
bool namesThisMachine(const QString& host);

// [ServerAliases] of config.ini, as SQL Server's client aliases: a server name as written
// ("ERPSRV", "ERPSRV\SQL2008", compared without regard to case) mapped to where that server is
// ("10.0.0.5", "10.0.0.5,1433", "10.0.0.5\SQL2008"). Keys are looked up with and without the port
// written after them; a port written with the name stays when the alias gives none.
QString applyServerAlias(const QString& written, const QMap<QString, QString>& aliases);

// Where an account set's server is, as this machine can reach it. `written` is its srvname; a
// name the Windows driver takes for its own machine (namesThisMachine(), or `serverMachineName`,
// the machine name of the system database's server) means the system database's server, as the
// user reached it (`systemServer`, aliases applied), with the instance or port srvname gives.
// Aliases apply before all else.
QString accountServerAddress(const QString& written, const QString& systemServer, const QString& serverMachineName,
                             const QMap<QString, QString>& aliases);

} // namespace muhe
