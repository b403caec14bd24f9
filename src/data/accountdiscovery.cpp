/*
 * Loads the list of account sets from the system database and registers a connection definition
 * for each. The system definition comes first, because the query connects through it by name. The
 * rows are then copied out, registered one by one, and published to the context as two parallel
 * lists.
 */
#include "data/accountdiscovery.h"

#include "app/appcontext.h"
#include "data/connectionregistry.h"
#include "data/databaseerror.h"
#include "data/recordfields.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <vector>

namespace muhe {

QString accountDefinitionName(const AppContext& context, int sysInfoId)
{
    return context.AccountDefPrefix + QString::number(sysInfoId);
}

void discoverAccountSets(ConnectionRegistry& registry, AppContext& context)
{
    registry.AddConnectionDefinition(static_cast<int>(ConnectionKind::Server), QStringLiteral("MSSQL"),
                                     context.DbServer, context.DbName, context.DbUser, context.DbPassword,
                                     context.SysDbDefName);

    // All rows are fetched before the first is used, as the total record count is needed first.
    std::vector<QSqlRecord> rows;
    {
        PooledConnection connection = registry.connect(context.SysDbDefName);
        QSqlQuery query(connection.database());
        query.setForwardOnly(true);
        if (!query.exec(QString::fromLatin1(kAccountSetQuery)))
            throw DatabaseError(query.lastError());
        while (query.next())
            rows.push_back(query.record());
        // next() returns false both at the end and on a fetch error; without this check a broken
        // read would pass for a shorter list.
        if (query.lastError().isValid())
            throw DatabaseError(query.lastError());
    }

    const auto n = static_cast<qsizetype>(rows.size());
    AccountSets sets;
    // Both lists get their full length up front, so the same index always means the same row. If
    // the second of three rows fails, ids holds the first id followed by two zeros.
    sets.ids = QVector<int>(n, 0);
    sets.names = QStringList(QList<QString>(n));
    try {
        for (qsizetype i = 0; i < n; ++i) {
            const QSqlRecord& row = rows[static_cast<size_t>(i)];
            const int sysInfoId = integerField(row, QStringLiteral("sysinfoid"));
            registry.AddConnectionDefinition(
                static_cast<int>(ConnectionKind::Server), QStringLiteral("MSSQL"),
                textField(row, QStringLiteral("srvname")), textField(row, QStringLiteral("databasename")),
                textField(row, QStringLiteral("srvuser")), textField(row, QStringLiteral("srvpwd")),
                accountDefinitionName(context, sysInfoId));
            // Filled in only after registration succeeded, so a row whose registration throws
            // keeps id 0.
            sets.ids[i] = sysInfoId;
            sets.names[i] = textField(row, QStringLiteral("accountname"));
        }
    } catch (...) {
        context.Accounts = sets;
        throw;
    }
    context.Accounts = sets;
}

} // namespace muhe
