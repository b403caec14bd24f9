/*
 * Sorts the text by its shape (brackets, exactly one colon, or neither), then checks host and port
 * in one place for all. On false *host is untouched, but *port may already hold the default.
 */
#include "app/serveraddress.h"

namespace muhe {

bool splitHostAndPort(const QString& server, quint16 defaultPort, QString* host, quint16* port)
{
    QString name = server.trimmed();
    QString portText;
    if (name.startsWith(QLatin1Char('['))) {
        const qsizetype close = name.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        const QString rest = name.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
            return false;
        portText = rest.mid(1);
        name = name.mid(1, close - 1);
    } else if (name.count(QLatin1Char(':')) == 1) {
        // "fe80::1" has more than one colon, so it skips this branch and stays whole as the host.
        const qsizetype colon = name.indexOf(QLatin1Char(':'));
        portText = name.mid(colon + 1);
        name = name.left(colon);
    }
    if (name.isEmpty())
        return false;
    *port = defaultPort;
    // "host:" leaves no port text but still comes in here, where toUInt rejects it.
    if (!portText.isEmpty() || server.trimmed().endsWith(QLatin1Char(':'))) {
        bool ok = false;
        const uint number = portText.toUInt(&ok);
        if (!ok || number == 0 || number > 65535)
            return false;
        *port = static_cast<quint16>(number);
    }
    *host = name;
    return true;
}

} // namespace muhe
