/*
 * Takes server names apart into host, instance and port, writes them back, and maps them to
 * addresses this machine can reach. accountServerAddress() builds on the rest: aliases first, then
 * the system database's server for names that mean its own machine.
 */
#include "data/sqlserver/servername.h"

#include "data/connections/databaseerror.h"

namespace muhe {

ServerAddress ServerAddress::parse(const QString& written)
{
    ServerAddress address;
    QString name = written.trimmed();
    // The port is cut off before the instance, which would otherwise keep it:
    // "ERPSRV\SQL2008,1435" gives port 1435, then instance SQL2008 and host ERPSRV.
    const qsizetype comma = name.lastIndexOf(QLatin1Char(','));
    if (comma >= 0) {
        address.port = name.mid(comma + 1).trimmed();
        name = name.left(comma).trimmed();
    }
    const qsizetype backslash = name.indexOf(QLatin1Char('\\'));
    if (backslash >= 0) {
        address.instance = name.mid(backslash + 1).trimmed();
        name = name.left(backslash).trimmed();
    }
    address.host = name;
    return address;
}

QString ServerAddress::text() const
{
    QString written = host;
    if (!instance.isEmpty())
        written += QLatin1Char('\\') + instance;
    if (!port.isEmpty())
        written += QLatin1Char(',') + port;
    return written;
}

std::optional<quint16> parsePort(const QString& written)
{
    bool ok = false;
    const uint number = written.trimmed().toUInt(&ok);
    // Checked before narrowing to 16 bits, where 65537 would turn into 1.
    if (!ok || number == 0 || number > 65535)
        return std::nullopt;
    return static_cast<quint16>(number);
}

quint16 portNumber(const QString& written)
{
    if (const std::optional<quint16> port = parsePort(written))
        return *port;
    throw DatabaseError(QStringLiteral("端口“%1”无效").arg(written));
}

bool namesThisMachine(const QString& host)
{
    return host == QLatin1String(".") || host.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0 ||
           host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

QString applyServerAlias(const QString& written, const QMap<QString, QString>& aliases)
{
    const QString trimmed = written.trimmed();
    // The whole name is tried first, so a key "ERPSRV,1435" wins over a key "ERPSRV".
    for (auto it = aliases.cbegin(); it != aliases.cend(); ++it) {
        if (it.key().trimmed().compare(trimmed, Qt::CaseInsensitive) == 0)
            return it.value().trimmed();
    }
    const ServerAddress address = ServerAddress::parse(trimmed);
    if (address.port.isEmpty())
        return trimmed;
    ServerAddress withoutPort = address;
    withoutPort.port.clear();
    const QString name = withoutPort.text();
    for (auto it = aliases.cbegin(); it != aliases.cend(); ++it) {
        if (it.key().trimmed().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        ServerAddress target = ServerAddress::parse(it.value());
        if (target.port.isEmpty())
            target.port = address.port;
        return target.text();
    }
    return trimmed;
}

QString accountServerAddress(const QString& written, const QString& systemServer, const QString& serverMachineName,
                             const QMap<QString, QString>& aliases)
{
    const QString aliased = applyServerAlias(written, aliases);
    // A changed text means that an alias applied, and its target is final. An alias that maps a
    // name to itself goes on to the machine check.
    if (aliased != written.trimmed())
        return aliased;
    const ServerAddress address = ServerAddress::parse(written);
    // An unknown (empty) machine name is left out, or it would match a name without a host.
    const bool thisMachine =
        namesThisMachine(address.host) ||
        (!serverMachineName.isEmpty() && address.host.compare(serverMachineName, Qt::CaseInsensitive) == 0);
    if (!thisMachine)
        return aliased;
    ServerAddress system = ServerAddress::parse(applyServerAlias(systemServer, aliases));
    // The system database's server stands for the machine; srvname still picks the instance or
    // the port on it.
    if (!address.instance.isEmpty() || !address.port.isEmpty()) {
        system.instance = address.instance;
        system.port = address.port;
    }
    return system.text();
}

} // namespace muhe
