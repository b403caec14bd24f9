/*
 * Logs in to the ERP's system database, reads its list of account sets and builds one connection
 * definition for each row. The system database's definition comes first because it is also the one
 * used to connect. The server's machine name is read on the same connection before the rows, since
 * the address of each account set may depend on it. Errors end up as text in the result instead of
 * reaching the caller.
 */
#include "data/erp/accountdiscovery.h"

#include "data/connections/databaseerror.h"
#include "data/connections/ownconnection.h"
#include "data/erp/recordfields.h"
#include "data/sqlserver/servername.h"
#include "odbc/erpodbcdriver.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <exception>

namespace muhe {

namespace {

// Leaves the address unset: each caller fills it in after the definition is stored, by the rule
// that fits that server.
ConnectionDefinition serverDefinition(const QString& name, const QString& server, const QString& database,
                                      const QString& login, const QString& password, const AppContext& context)
{
    ConnectionDefinition definition;
    definition.name = name;
    definition.driverId = QStringLiteral("MSSQL");
    definition.kind = ConnectionKind::Server;
    definition.parameters =
        definitionParameters(definition.kind, definition.driverId, server, database, login, password, context.AppDir);
    return definition;
}

// The name of the machine SQL Server runs on, as an ERP written on that machine may name its own
// server; empty when the server does not say.
QString serverMachineName(QSqlDatabase db)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    QString name;
    // A failed query is not reported; the name just stays empty and discovery goes on.
    if (query.exec(QString::fromLatin1(kMachineNameQuery)) && query.next())
        name = query.value(0).toString().trimmed();
    // Reads the result to its end before the connection is used for the next query.
    while (query.next()) {
    }
    return name;
}

// All rows are fetched before the first is used, as the total record count is needed first.
std::vector<QSqlRecord> accountSetRows(const ConnectionDefinition& systemDatabase, const AppContext& context,
                                       QString* machineName)
{
    // Lives only for this function. The rows are returned as records of their own, so they can be
    // used after it has closed.
    const OwnConnection connection(systemDatabase,
                                   ErpOdbcDriver::connectOptions(context.ErpLoginTimeout, context.ErpQueryTimeout),
                                   ErpEncryption::of(context));
    *machineName = serverMachineName(connection.database());
    QSqlQuery query(connection.database());
    query.setForwardOnly(true);
    if (!query.exec(QString::fromLatin1(kAccountSetQuery)))
        throw DatabaseError(query.lastError());
    std::vector<QSqlRecord> rows;
    while (query.next())
        rows.push_back(query.record());
    // next() also returns false on an error, so without this check a list cut short would pass for
    // a complete one.
    if (query.lastError().isValid())
        throw DatabaseError(query.lastError());
    return rows;
}

} // namespace

QString accountDefinitionName(const AppContext& context, int sysInfoId)
{
    return context.AccountDefPrefix + QString::number(sysInfoId);
}

AccountDiscovery discoverAccountSets(const ErpLogin& login, const AppContext& context)
{
    AccountDiscovery found;
    try {
        found.definitions.push_back(
            serverDefinition(context.SysDbDefName, login.server, login.database, login.user, login.password, context));
        found.definitions.front().address = applyServerAlias(login.server, context.ServerAliases);
        QString machineName;
        // The reference to the first definition is used only during this call; the push_back calls
        // below may move the elements.
        const std::vector<QSqlRecord> rows = accountSetRows(found.definitions.front(), context, &machineName);

        const auto n = static_cast<qsizetype>(rows.size());
        // Both lists get their full length up front, so their indexes match the rows even if a
        // later row throws. With three rows and a failure while reading the id of the second, the
        // ids are {first id, 0, 0}.
        found.sets.ids = QVector<int>(n, 0);
        found.sets.names = QStringList(QList<QString>(n));
        for (qsizetype i = 0; i < n; ++i) {
            const QSqlRecord& row = rows[static_cast<size_t>(i)];
            const int sysInfoId = integerField(row, QStringLiteral("sysinfoid"));
            const QString server = textField(row, QStringLiteral("srvname"));
            // Row i becomes definition i + 1, because the system database holds index 0, while its
            // id and name are stored at index i.
            found.definitions.push_back(serverDefinition(
                accountDefinitionName(context, sysInfoId), server, textField(row, QStringLiteral("databasename")),
                textField(row, QStringLiteral("srvuser")), textField(row, QStringLiteral("srvpwd")), context));
            found.definitions.back().address =
                accountServerAddress(server, login.server, machineName, context.ServerAliases);
            found.sets.ids[i] = sysInfoId;
            found.sets.names[i] = textField(row, QStringLiteral("accountname"));
        }
    } catch (const DatabaseError& error) {
        found.failure = error.message();
    } catch (const std::exception& error) {
        found.failure = QString::fromUtf8(error.what());
    }
    return found;
}

} // namespace muhe
