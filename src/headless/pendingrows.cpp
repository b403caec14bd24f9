/*
 * Finds the account sets behind an ERP login and counts the unsent rows of each. A failed
 * discovery ends the work with `failure` set, whereas a failed count is stored with its account
 * set and the loop goes on.
 */
#include "headless/pendingrows.h"

#include "app/appcontext.h"
#include "data/config/dbconfigstore.h"
#include "data/connections/connectionregistry.h"
#include "data/connections/databaseerror.h"
#include "data/connections/secretredaction.h"
#include "data/erp/accountdiscovery.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace muhe {

namespace {

// The queue worker's condition for a row that is still to be sent.
constexpr auto kPendingCountQuery = "select count(*) from oa_sms where billstate=0 and sendtimes<4";

// Throws DatabaseError if the query fails or yields no row, so a returned 0 means an empty queue.
int pendingRows(ConnectionRegistry& registry, const QString& definitionName)
{
    PooledConnection connection = registry.connect(definitionName);
    QSqlQuery query(connection.database());
    query.setForwardOnly(true);
    if (!query.exec(QString::fromLatin1(kPendingCountQuery)) || !query.next())
        throw DatabaseError(query.lastError());
    return query.value(0).toInt();
}

} // namespace

PendingRows countPendingRows(ConnectionRegistry& registry, AppContext& context, const ErpLogin& login)
{
    PendingRows counted;
    const AccountDiscovery found = discoverAccountSets(login, context);
    // Must precede the loop, where pendingRows() connects by definition name.
    registry.registerDefinitions(found);
    if (found.failure) {
        counted.failure = withoutSecret(*found.failure, login.password);
        return counted;
    }
    for (qsizetype i = 0; i < found.sets.ids.size(); ++i) {
        // value(i) gives an empty name if the list is shorter than ids; `pending` stays nullopt
        // unless the count succeeds.
        PendingRows::AccountSet set{found.sets.ids[i], found.sets.names.value(i), std::nullopt, QString()};
        try {
            set.pending = pendingRows(registry, accountDefinitionName(context, set.id));
        } catch (const DatabaseError& error) {
            set.error = withoutSecret(error.message(), login.password);
        }
        counted.sets.append(set);
    }
    return counted;
}

} // namespace muhe
