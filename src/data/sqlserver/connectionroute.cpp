/*
 * Settles the port first, then, for Encrypt=request only, asks the server on that port whether it
 * can encrypt. The question uses a socket of its own, closed on return, and shares the caller's
 * deadline with the Browser lookup.
 */
#include "data/sqlserver/connectionroute.h"

#include "data/connections/databaseerror.h"
#include "data/sqlserver/deadlinesocket.h"
#include "data/sqlserver/sqlbrowser.h"
#include "data/sqlserver/sqlservertlsprobe.h"
#include "data/sqlserver/tdsprelogin.h"

namespace muhe {

ConnectionRoute findConnectionRoute(const ServerAddress& address, const ErpEncryption& encryption,
                                    std::chrono::steady_clock::time_point deadline)
{
    ConnectionRoute route;
    // An explicit port wins over an instance name, which saves asking the Browser.
    if (!address.port.isEmpty())
        route.port = portNumber(address.port);
    else if (!address.instance.isEmpty())
        route.port = sqlbrowser::instancePort(address.host, address.instance, deadline);
    else
        route.port = kSqlServerPort;
    if (encryption.mode != ErpEncryption::Mode::Request)
        return route;

    DeadlineSocket socket(deadline);
    if (!socket.connectTo(address.host, *route.port))
        throw DatabaseError(socket.error());
    QString problem;
    const std::optional<quint8> answer = exchangePreLogin(socket, tdsprelogin::kEncryptOn, &problem);
    if (!answer)
        throw DatabaseError(
            QStringLiteral("SQL Server %1 没有回答连接的第一步（PRELOGIN）：%2").arg(address.text(), problem));
    // Any answer other than "not supported" counts as an offer to encrypt.
    route.encryptEverything = *answer != tdsprelogin::kEncryptNotSupported;
    return route;
}

} // namespace muhe
