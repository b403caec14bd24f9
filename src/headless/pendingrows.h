#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace muhe {

class AppContext;
class ConnectionRegistry;
struct ErpLogin;

// The queues of the account sets that the system database of a login lists, read now: for
// --check and --status, never for sending.
struct PendingRows {
    struct AccountSet {
        int id = 0;
        QString name;
        std::optional<int> pending; // rows the service would still send
        QString error;              // why they could not be counted
    };
    std::optional<QString> failure; // the discovery failed: no account sets
    QList<AccountSet> sets;
};

// Discovers the account sets of `login` (registering their definitions in `registry`) and counts
// the pending rows of each, every step within the context's time limits. No password is in the
// texts.
PendingRows countPendingRows(ConnectionRegistry& registry, AppContext& context, const ErpLogin& login);

} // namespace muhe
