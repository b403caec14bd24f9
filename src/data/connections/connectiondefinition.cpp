/*
 * Writes a connection definition as "Key=Value" parameters and turns a definition into what a
 * driver opens: an ODBC string for a server, a file URI for SQLite. For a server, serverAddress
 * settles the host, and the route may then override the port and raise the encryption. The
 * encryption mode decides whether the address goes into the string itself or into a FreeTDS
 * section that the string names. Values from the definition that go straight into the string pass
 * through odbcValue first.
 */
#include "data/connections/connectiondefinition.h"

#include "data/connections/databaseerror.h"
#include "data/sqlserver/freetdsconfig.h"

#include <QCoreApplication>
#include <QUrl>

namespace muhe {

namespace {

// Brace-quotes an ODBC connection-string value when it could be read as more than a value.
// The FreeTDS driver takes a braced value up to the first "};" and knows no "}}" escape, so a
// value holding "};" cannot be passed at all.
QString odbcValue(const QString& value)
{
    static const QString special = QStringLiteral(";{}=");
    // Blanks at either end count as special, since they could otherwise be trimmed off a password.
    bool needsQuoting = value != value.trimmed();
    for (const QChar c : value)
        needsQuoting = needsQuoting || special.contains(c);
    if (!needsQuoting)
        return value;
    if (value.contains(QLatin1String("};")))
        throw DatabaseError(QStringLiteral("服务器名、数据库名、用户名或密码中含有“};”，无法交给 ODBC 驱动"));
    // A ";" has to follow the result at once, because the driver reads up to "};". So "x=1" goes
    // out as "{x=1};", and "x}" as "{x}};", where the first "};" is still the right end.
    return QLatin1Char('{') + value + QLatin1Char('}');
}

} // namespace

QString ConnectionDefinition::value(const QString& key) const
{
    // With the "=" included, a key cannot match a longer one that starts alike. Only the first
    // match is used, and whatever follows its first "=" is returned whole, further "=" signs too.
    const QString prefix = key + QLatin1Char('=');
    for (const QString& parameter : parameters) {
        if (parameter.startsWith(prefix, Qt::CaseInsensitive))
            return parameter.mid(prefix.size());
    }
    return QString();
}

QStringList definitionParameters(ConnectionKind kind, const QString& driverId, const QString& server,
                                 const QString& database, const QString& login, const QString& password,
                                 const QString& appDir)
{
    QStringList list{QStringLiteral("DriverID=") + driverId, QStringLiteral("CharacterSet=utf8")};
    if (kind == ConnectionKind::Server) {
        list << QStringLiteral("Server=") + server << QStringLiteral("Database=") + database
             << QStringLiteral("User_Name=") + login << QStringLiteral("Password=") + password;
    } else if (kind == ConnectionKind::LocalFile) {
        // `database` is taken relative to the program's folder: "cfg.db" under "/opt/app" is
        // stored as "/opt/app/cfg.db".
        list << QStringLiteral("Database=") + appDir + QLatin1Char('/') + database;
    }
    list << QStringLiteral("POOL_CleanupTimeout=36000") << QStringLiteral("POOL_ExpireTimeout=600000")
         << QStringLiteral("POOL_MaximumItems=1000") << QStringLiteral("Pooled=True");
    list << (login.isEmpty() ? QStringLiteral("OSAuthent=true") : QStringLiteral("OSAuthent=false"));
    return list;
}

ServerAddress serverAddress(const ConnectionDefinition& definition)
{
    // An address set on the definition wins over its "Server" parameter, which is read only when
    // that field is empty.
    ServerAddress address = ServerAddress::parse(
        definition.address.isEmpty() ? definition.value(QStringLiteral("Server")) : definition.address);
    if (address.host.isEmpty() || namesThisMachine(address.host))
        address.host = QStringLiteral("127.0.0.1");
    return address;
}

QString odbcConnectionString(const ConnectionDefinition& definition, const ErpEncryption& encryption,
                             const ConnectionRoute& route)
{
    const QString login = definition.value(QStringLiteral("User_Name"));
    // Checked before anything is built, as the string below signs in by UID and PWD alone, with no
    // fallback to the operating-system account.
    if (login.isEmpty())
        throw DatabaseError(
            QStringLiteral("未填写登录名：SQL Server 的登录需要登录名和密码（Windows 登录写作 域\\用户名）"));
    const ServerAddress address = serverAddress(definition);
    // The route's port comes first, then the one written in the address, then the default. With
    // 1444 in the address and 50000 in the route, 50000 is used.
    const quint16 port =
        route.port ? *route.port : (address.port.isEmpty() ? kSqlServerPort : portNumber(address.port));
    QString text = QStringLiteral("DRIVER={SQL Server};");
    QString encryptionName = encryption.modeName();
    if (encryption.mode == ErpEncryption::Mode::Require) {
        // The authorities and the host-name check exist only in freetds.conf.
        FreeTdsConfig::Server server{address.host, QString::number(port), encryption.authoritiesPem()};
        text += QStringLiteral("SERVERNAME=") + FreeTdsConfig::encryptedSection(server) + QLatin1Char(';');
    } else {
        // The port is a number by now, so unlike the host it needs no quoting.
        text += QStringLiteral("SERVER=") + odbcValue(address.host) + QStringLiteral(";PORT=") + QString::number(port) +
                QLatin1Char(';');
        // FreeTDS's require without authorities encrypts everything and checks no certificate:
        // what request means against a server that offers encryption.
        if (encryption.mode == ErpEncryption::Mode::Request && route.encryptEverything)
            encryptionName = QStringLiteral("require");
    }
    text += QStringLiteral("DATABASE=") + odbcValue(definition.value(QStringLiteral("Database"))) + QLatin1Char(';');
    text += QStringLiteral("UID=") + odbcValue(login) + QStringLiteral(";PWD=") +
            odbcValue(definition.value(QStringLiteral("Password"))) + QLatin1Char(';');
    const QString program = QCoreApplication::applicationName();
    if (!program.isEmpty())
        text += QStringLiteral("APP=") + odbcValue(program) + QLatin1Char(';');
    // arg() works on this literal alone, before the rest is joined, so a "%1" inside a password or
    // database name is not replaced.
    text += QStringLiteral("Language=;TextSize=%1;TDS_Version=7.4;ClientCharset=UTF-8;Encryption=").arg(kTextSize) +
            encryptionName + QLatin1Char(';');
    return text;
}

QString sqliteDatabaseUri(const ConnectionDefinition& definition)
{
    // The path is encoded before the query is added: a file "a#1.db" becomes "a%231.db?mode=rw",
    // and its "#" cannot cut the name short.
    return QUrl::fromLocalFile(definition.value(QStringLiteral("Database"))).toString(QUrl::FullyEncoded) +
           QStringLiteral("?mode=rw");
}

} // namespace muhe
