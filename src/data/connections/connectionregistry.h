#pragma once

#include "data/connections/connectiondefinition.h"
#include "data/connections/pooledconnection.h"
#include "data/erp/accountdiscovery.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace muhe {

class AppContext;

// The error-log tag of a connection that found the process out of file descriptors.
inline constexpr auto kDescriptorShortageTag = "pool_10007";

// The named, pooled connection definitions through which everything reaches a database: the
// local configuration file, the ERP system database and one ERP database per account set.
// A thread asks for a connection by definition name and gets one of its own; the pool keeps it
// for that thread's next request. Connections are closed on the thread that opened them (Qt
// SQL's rule): when that thread asks the pool again after the connection has been idle for 10
// minutes or the definitions were rebuilt, and when it closes its connections before it ends.
// Every thread that connects calls closeThreadConnections() before it ends. A thread keeps at
// most 64 idle connections (the least recently used beyond close), so that visiting many account
// sets does not use up the process's file descriptors; when they run out all the same, the
// thread's idle connections close, the error log says so, and the connection is tried once more.
class ConnectionRegistry {
public:
    // Registers the definitions (DataModule makes the program's registry).
    explicit ConnectionRegistry(AppContext& context);
    ~ConnectionRegistry();
    ConnectionRegistry(const ConnectionRegistry&) = delete;
    ConnectionRegistry& operator=(const ConnectionRegistry&) = delete;

    // Rebuilds every definition: the local one, and after a login (ErpLoginOk and a DbName) the
    // system database and the account sets it lists, discovered with the context's login. Errors
    // are not reported; they leave the registry inactive and incomplete until the next
    // successful run.
    void RegisterConnectionDefs();
    // The second half of a rebuild, for a discovery made beforehand: every definition is replaced
    // by the local one and what `found` holds (nothing more without it), every pooled connection
    // is retired, and the account lists go into the context with the cursor at the first. The
    // registry is active again unless the discovery failed. Waits on no server.
    void registerDefinitions(const std::optional<AccountDiscovery>& found);

    // Adds a definition; any error (a name that exists already, an unknown driver) is ignored.
    void AddConnectionDefinition(ConnectionKind kind, const QString& driverId, const QString& server,
                                 const QString& database, const QString& login, const QString& password,
                                 const QString& name);

    // Deactivates the registry and retires every pooled connection (the calling thread's close
    // at once, other threads' when they next use the pool); definitions stay.
    void close();

    bool active() const;
    QStringList definitionNames() const;
    std::optional<ConnectionDefinition> definition(const QString& name) const;

    // A connection on the definition for the calling thread. Throws DatabaseError.
    PooledConnection connect(const QString& definitionName);

    // Closes the calling thread's idle connections; for threads that are about to end.
    void closeThreadConnections();

    int openConnectionCount() const;
    void setIdleExpiry(std::chrono::milliseconds idleExpiry);
    void setMaximumIdlePerThread(int count);

private:
    // Adds a definition unless its name is taken or its driver unknown.
    void addDefinition(ConnectionDefinition definition);
    // Opens a connection of the calling thread; out of descriptors, after its idle connections
    // closed, once more. Throws DatabaseError.
    QSqlDatabase openOnThisThread(const ConnectionDefinition& definition, const QString& qtName);

    AppContext& m_context;
    std::shared_ptr<detail::PoolState> m_pool;
};

} // namespace muhe
