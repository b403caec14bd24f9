#include "data/accountdiscovery.h"

#include "app/appcontext.h"
#include "data/connectionregistry.h"
#include "data/databaseerror.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <vector>

namespace muhe {

namespace {

int integerValue(const QVariant& value, const char* column)
{
    if (value.isNull())
        return 0;
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok)
        throw DatabaseError(QStringLiteral("%1 is not an integer: %2").arg(QLatin1String(column), value.toString()));
    return number;
}

} // namespace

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
        if (query.lastError().isValid())
            throw DatabaseError(query.lastError());
    }

    const auto n = static_cast<qsizetype>(rows.size());
    AccountSets sets;
    sets.ids = QVector<int>(n, 0);
    sets.names = QStringList(QList<QString>(n));
    try {
        for (qsizetype i = 0; i < n; ++i) {
            const QSqlRecord& row = rows[static_cast<size_t>(i)];
            const int sysInfoId = integerValue(row.value(QStringLiteral("sysinfoid")), "sysinfoid");
            registry.AddConnectionDefinition(
                static_cast<int>(ConnectionKind::Server), QStringLiteral("MSSQL"),
                row.value(QStringLiteral("srvname")).toString(), row.value(QStringLiteral("databasename")).toString(),
                row.value(QStringLiteral("srvuser")).toString(), row.value(QStringLiteral("srvpwd")).toString(),
                accountDefinitionName(context, sysInfoId));
            sets.ids[i] = sysInfoId;
            sets.names[i] = row.value(QStringLiteral("accountname")).toString();
        }
    } catch (...) {
        context.Accounts = sets;
        throw;
    }
    context.Accounts = sets;
}

} // namespace muhe
