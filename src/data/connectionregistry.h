#pragma once

#include "data/connectiondefinition.h"
#include "data/pooledconnection.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace muhe {

class AppContext;

// The named, pooled connection definitions through which everything reaches a database: the
// local configuration file, the ERP system database and one ERP database per account set.
// A thread asks for a connection by definition name and gets one of its own; the pool keeps it
// for that thread's next request and closes it when it has been idle for 10 minutes, when the
// definitions are rebuilt, and when the registry is closed.
class ConnectionRegistry {
public:
    // Does what creating the data module does: no upgrade pending, a leftover upgrader removed,
    // the update addresses computed, the definitions registered.
    explicit ConnectionRegistry(AppContext& context);
    ~ConnectionRegistry();
    ConnectionRegistry(const ConnectionRegistry&) = delete;
    ConnectionRegistry& operator=(const ConnectionRegistry&) = delete;

    // Rebuilds every definition: the local one, and after a login the system database and the
    // account sets it lists. Errors are not reported; they leave the registry inactive and
    // incomplete until the next successful run.
    void RegisterConnectionDefs();

    // Adds a definition; any error (a name that exists already, an unknown driver) is ignored.
    void AddConnectionDefinition(int kind, const QString& driverId, const QString& server, const QString& database,
                                 const QString& login, const QString& password, const QString& name);

    // Closes every pooled connection and deactivates the registry; definitions stay.
    void close();

    bool active() const;
    QStringList definitionNames() const;
    std::optional<ConnectionDefinition> definition(const QString& name) const;

    // A connection on the definition for the calling thread. Throws DatabaseError.
    PooledConnection connect(const QString& definitionName);

    // Closes the calling thread's idle connections; for threads that are about to end.
    void closeThreadConnections();

    int openConnectionCount() const;
    void setPoolTimeouts(std::chrono::milliseconds idleExpiry, std::chrono::milliseconds cleanupInterval);

private:
    AppContext& m_context;
    std::shared_ptr<detail::PoolState> m_pool;
};

} // namespace muhe
