/*
 * Writes a connection definition as a list of "Key=Value" strings and turns such a list into what
 * a driver opens: an ODBC string for a server, a file URI for SQLite. The list is the only link
 * between the two halves, so a key renamed in definitionParameters must be renamed in the readers
 * too. The readers fetch parameters through value(), server addresses go through splitServer, and
 * odbcValue guards the definition's values that are put straight into the ODBC string.
 */
#include "data/connectiondefinition.h"

#include "data/databaseerror.h"
#include "data/freetdsconfig.h"

#include <QUrl>

namespace muhe {

namespace {

// Brace-quotes an ODBC connection-string value when it could be read as more than a value.
// The FreeTDS driver takes a braced value up to the first "};" and knows no "}}" escape, so a
// value holding "};" cannot be passed at all.
QString odbcValue(const QString& value)
{
    static const QString special = QStringLiteral(";{}=");
    // Blanks at either end may belong to a password, and braces keep them from being trimmed away.
    bool needsQuoting = value != value.trimmed();
    for (const QChar c : value)
        needsQuoting = needsQuoting || special.contains(c);
    if (!needsQuoting)
        return value;
    if (value.contains(QLatin1String("};")))
        throw DatabaseError(QStringLiteral("服务器名、数据库名、用户名或密码中含有“};”，无法交给 ODBC 驱动"));
    // The caller must append ";" directly, since "};" is what ends the value for the driver. "a;b"
    // becomes "{a;b}", and even "a}" survives: in "{a}};" the first "};" starts at the brace added
    // here.
    return QLatin1Char('{') + value + QLatin1Char('}');
}

// "." and "(local)" name the local default instance on Windows; "host,port" carries a port.
void splitServer(const QString& server, QString* host, QString* port)
{
    QString name = server.trimmed();
    // "db1, 1444" gives host "db1" and port "1444". Without a comma `port` is left untouched, so
    // callers pass in an empty string.
    const qsizetype comma = name.lastIndexOf(QLatin1Char(','));
    if (comma >= 0) {
        *port = name.mid(comma + 1).trimmed();
        name = name.left(comma).trimmed();
    }
    // Compared after the port is cut off, so ".,1444" still means this machine.
    if (name.isEmpty() || name == QLatin1String(".") ||
        name.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0)
        name = QStringLiteral("127.0.0.1");
    *host = name;
}

} // namespace

QString ConnectionDefinition::value(const QString& key) const
{
    // The "=" in the prefix keeps "Data" from matching "Database=...". The first match wins, and
    // "Password=a=b" yields "a=b"; a missing key and an empty value both yield an empty string.
    const QString prefix = key + QLatin1Char('=');
    for (const QString& parameter : parameters) {
        if (parameter.startsWith(prefix, Qt::CaseInsensitive))
            return parameter.mid(prefix.size());
    }
    return QString();
}

QStringList definitionParameters(int kind, const QString& driverId, const QString& server, const QString& database,
                                 const QString& login, const QString& password, const QString& appDir)
{
    QStringList list{QStringLiteral("DriverID=") + driverId, QStringLiteral("CharacterSet=utf8")};
    if (kind == static_cast<int>(ConnectionKind::Server)) {
        list << QStringLiteral("Server=") + server << QStringLiteral("Database=") + database
             << QStringLiteral("User_Name=") + login << QStringLiteral("Password=") + password;
    } else if (kind == static_cast<int>(ConnectionKind::LocalFile)) {
        list << QStringLiteral("Database=") + appDir + QLatin1Char('/') + database;
    }
    list << QStringLiteral("POOL_CleanupTimeout=36000") << QStringLiteral("POOL_ExpireTimeout=600000")
         << QStringLiteral("POOL_MaximumItems=1000") << QStringLiteral("Pooled=True");
    // odbcConnectionString goes by this entry, not by the login, when it chooses the
    // authentication.
    list << (login.isEmpty() ? QStringLiteral("OSAuthent=true") : QStringLiteral("OSAuthent=false"));
    return list;
}

ServerAddress serverAddress(const ConnectionDefinition& definition)
{
    ServerAddress address;
    splitServer(definition.value(QStringLiteral("Server")), &address.host, &address.port);
    // The port is already gone here: "db1\ERP,1444" ends as host "db1", port "1444" and instance
    // "ERP".
    const qsizetype backslash = address.host.indexOf(QLatin1Char('\\'));
    if (backslash >= 0) {
        address.instance = address.host.mid(backslash + 1);
        address.host = address.host.left(backslash);
    }
    return address;
}

QString odbcConnectionString(const ConnectionDefinition& definition, const ErpEncryption& encryption)
{
    QString text = QStringLiteral("DRIVER={SQL Server};");
    if (encryption.mode == ErpEncryption::Mode::Require) {
        // The authorities and the host-name check exist only in freetds.conf.
        const ServerAddress address = serverAddress(definition);
        FreeTdsConfig::Server server{address.host, address.port, address.instance, encryption.authoritiesPem()};
        text += QStringLiteral("SERVERNAME=") + FreeTdsConfig::encryptedSection(server) + QLatin1Char(';');
    } else {
        // An instance name stays in the host on this path, as splitServer takes off only the port.
        QString host;
        QString port;
        splitServer(definition.value(QStringLiteral("Server")), &host, &port);
        text += QStringLiteral("SERVER=") + odbcValue(host) + QLatin1Char(';');
        if (!port.isEmpty())
            text += QStringLiteral("PORT=") + odbcValue(port) + QLatin1Char(';');
    }
    text += QStringLiteral("DATABASE=") + odbcValue(definition.value(QStringLiteral("Database"))) + QLatin1Char(';');
    if (definition.value(QStringLiteral("OSAuthent")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        text += QStringLiteral("Trusted_Connection=Yes;");
    } else {
        text += QStringLiteral("UID=") + odbcValue(definition.value(QStringLiteral("User_Name"))) +
                QStringLiteral(";PWD=") + odbcValue(definition.value(QStringLiteral("Password"))) + QLatin1Char(';');
    }
    text +=
        QStringLiteral("TDS_Version=7.4;ClientCharset=UTF-8;Encryption=") + encryption.modeName() + QLatin1Char(';');
    return text;
}

QString sqliteDatabaseUri(const ConnectionDefinition& definition)
{
    // Full encoding turns a "?" or "#" in the path into %3F or %23, so that the only query of the
    // URI is the mode appended here.
    return QUrl::fromLocalFile(definition.value(QStringLiteral("Database"))).toString(QUrl::FullyEncoded) +
           QStringLiteral("?mode=rw");
}

} // namespace muhe
