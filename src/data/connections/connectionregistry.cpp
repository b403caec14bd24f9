/*
 * Keeps the list of named database definitions and lends pooled connections on them, each to the
 * thread that opened it. A rebuild first discovers the account sets, then clears the list, retires
 * the open connections and fills the list again. connect() reuses an idle connection of the
 * calling thread or opens a new one outside the lock. Definitions, entries, generation and limits
 * sit in the PoolState shared with the lent handles, behind one mutex that is not recursive, so
 * code here lets go of it before calling a method that takes it.
 */
#include "data/connections/connectionregistry.h"

#include "app/appcontext.h"
#include "app/dailylog.h"
#include "data/connections/connectionpool.h"
#include "data/connections/databaseerror.h"
#include "data/connections/ownconnection.h"
#include "data/connections/secretredaction.h"
#include "data/erp/accountdiscovery.h"
#include "data/sqlserver/freetdsconfig.h"
#include "odbc/erpodbcdriver.h"
#include "platform/descriptorlimit.h"

#include <algorithm>
#include <cstdint>

namespace muhe {

namespace {

constexpr int kMaximumItems = 1000;
constexpr auto kLocalDatabaseFile = "srvdbcfg.db";

} // namespace

ConnectionRegistry::ConnectionRegistry(AppContext& context)
    : m_context(context)
    , m_pool(std::make_shared<detail::PoolState>())
{
    ErpOdbcDriver::registerDriver();
    FreeTdsConfig::prepareProcess();
    // Needs m_pool, whose mutex it locks; the driver and FreeTDS are set up before it, ready for
    // whatever connects from here on.
    RegisterConnectionDefs();
}

ConnectionRegistry::~ConnectionRegistry()
{
    close();
}

void ConnectionRegistry::RegisterConnectionDefs()
{
    // Stays empty without a login or a database name; registerDefinitions() then registers the
    // local definition alone and still turns active.
    std::optional<AccountDiscovery> found;
    if (m_context.ErpLoginOk && !m_context.DbName.get().isEmpty()) {
        found = discoverAccountSets(publishedErpLogin(m_context), m_context);
        const OutageLog::Subject system = OutageLog::erpSystemDatabase(m_context.DbName.get());
        if (found->failure)
            m_context.Outages.lost(m_context.AppDir, system,
                                   withoutSecret(*found->failure, m_context.DbPassword.get()));
        else
            m_context.Outages.reached(m_context.AppDir, system);
    }
    registerDefinitions(found);
}

void ConnectionRegistry::registerDefinitions(const std::optional<AccountDiscovery>& found)
{
    m_context.AccountCursor = 0;
    m_context.Accounts = AccountSets{};
    try {
        {
            std::lock_guard lock(m_pool->mutex);
            m_pool->active = false;
            m_pool->definitions.clear();
        }
        m_pool->retireAll();
        // Added first: addDefinition() keeps the first of two equal names, so a discovered
        // definition cannot displace the local one.
        AddConnectionDefinition(ConnectionKind::LocalFile, QStringLiteral("SQLite"), QString(),
                                QString::fromLatin1(kLocalDatabaseFile), QString(), QString(),
                                m_context.LocalCfgDefName);
        if (found) {
            for (const ConnectionDefinition& definition : found->definitions)
                addDefinition(definition);
            m_context.Accounts = found->sets;
            // After a failed discovery, whatever it did find stays registered, but active stays
            // false.
            if (found->failure)
                return;
        }
        std::lock_guard lock(m_pool->mutex);
        m_pool->active = true;
    } catch (const std::exception&) {
        // The registry stays inactive until the next successful rebuild, as the caller expects.
    }
}

void ConnectionRegistry::AddConnectionDefinition(ConnectionKind kind, const QString& driverId, const QString& server,
                                                 const QString& database, const QString& login, const QString& password,
                                                 const QString& name)
{
    ConnectionDefinition definition;
    definition.name = name;
    definition.driverId = driverId;
    definition.kind = kind;
    definition.parameters = definitionParameters(kind, driverId, server, database, login, password, m_context.AppDir);
    addDefinition(std::move(definition));
}

void ConnectionRegistry::addDefinition(ConnectionDefinition definition)
{
    if (definition.name.isEmpty() || qtDriverFor(definition.driverId).isEmpty())
        return;
    std::lock_guard lock(m_pool->mutex);
    if (m_pool->findDefinition(definition.name))
        return;
    m_pool->definitions.push_back(std::move(definition));
}

void ConnectionRegistry::close()
{
    {
        std::lock_guard lock(m_pool->mutex);
        m_pool->active = false;
    }
    m_pool->retireAll();
}

bool ConnectionRegistry::active() const
{
    std::lock_guard lock(m_pool->mutex);
    return m_pool->active;
}

QStringList ConnectionRegistry::definitionNames() const
{
    std::lock_guard lock(m_pool->mutex);
    QStringList names;
    for (const auto& definition : m_pool->definitions)
        names.append(definition.name);
    return names;
}

std::optional<ConnectionDefinition> ConnectionRegistry::definition(const QString& name) const
{
    std::lock_guard lock(m_pool->mutex);
    // Copied out under the lock, because the pointer leads into a vector that a rebuild clears.
    if (const ConnectionDefinition* found = m_pool->findDefinition(name))
        return *found;
    return std::nullopt;
}

PooledConnection ConnectionRegistry::connect(const QString& definitionName)
{
    const auto self = std::this_thread::get_id();
    ConnectionDefinition definition;
    std::uint64_t generation = 0;
    // The thread's own retired and expired connections close here, on the thread that opened them.
    m_pool->closeOwnIdle(false);
    {
        std::lock_guard lock(m_pool->mutex);
        const ConnectionDefinition* found = m_pool->findDefinition(definitionName);
        if (!found)
            throw DatabaseError(QStringLiteral("找不到连接定义 [%1]").arg(definitionName));
        for (auto& entry : m_pool->entries) {
            if (!entry.inUse && entry.owner == self && entry.definition == definitionName &&
                entry.generation == m_pool->generation) {
                entry.inUse = true;
                return PooledConnection(m_pool, entry.id, entry.database, entry.kept);
            }
        }
        // Counts lent, idle and retired entries of all threads: with 1000 of them for this name, a
        // thread that has none to reuse gets the error.
        const auto count = std::count_if(m_pool->entries.begin(), m_pool->entries.end(),
                                         [&](const detail::PoolEntry& e) { return e.definition == definitionName; });
        if (count >= kMaximumItems)
            throw DatabaseError(QStringLiteral("连接定义 [%1] 的连接已用尽").arg(definitionName));
        // Both are copied before the lock goes, as a rebuild may clear the list while the
        // connection opens. If it raises the generation from 1 to 2 meanwhile, the new entry still
        // carries 1, and release() closes it instead of keeping it.
        definition = *found;
        generation = m_pool->generation;
    }

    // Connecting can take a while; other threads use the pool meanwhile.
    detail::PoolEntry entry;
    entry.qtName = uniqueConnectionName(QStringLiteral("muhe-pool-"));
    entry.database = openOnThisThread(definition, entry.qtName);
    entry.definition = definitionName;
    entry.owner = self;
    entry.generation = generation;
    entry.inUse = true;

    std::lock_guard lock(m_pool->mutex);
    entry.id = m_pool->nextEntryId++;
    const std::uint64_t id = entry.id;
    QSqlDatabase database = entry.database;
    std::shared_ptr<detail::KeptWithConnection> kept = entry.kept;
    m_pool->entries.push_back(std::move(entry));
    return PooledConnection(m_pool, id, database, kept);
}

QSqlDatabase ConnectionRegistry::openOnThisThread(const ConnectionDefinition& definition, const QString& qtName)
{
    // Run up to twice with the same qtName, which works because a failed openConnection() removes
    // that name.
    const auto open = [&] {
        return openConnection(definition, qtName,
                              ErpOdbcDriver::connectOptions(m_context.ErpLoginTimeout, m_context.ErpQueryTimeout),
                              ErpEncryption::of(m_context));
    };
    try {
        QSqlDatabase database = open();
        std::lock_guard lock(m_pool->mutex);
        m_pool->descriptorShortageReported = false;
        return database;
    } catch (const DatabaseError& error) {
        if (!descriptorLimitReached())
            throw;
        // The thread's idle connections give their descriptors back, and the error log (which
        // needs one too) hears of the shortage once, until a connection opens again.
        const int closed = m_pool->closeOwnIdle(true);
        const QString reason =
            QStringLiteral("进程可用的文件描述符已用尽（Too many open files），已关闭 %1 个空闲连接").arg(closed);
        bool report = false;
        {
            // Tested and set under one lock, so of several threads failing together one writes the
            // log; the writing itself waits until the lock is gone.
            std::lock_guard lock(m_pool->mutex);
            report = !m_pool->descriptorShortageReported;
            m_pool->descriptorShortageReported = true;
        }
        if (report)
            WriteErrorLog(m_context.AppDir, -1, -1, QString::fromLatin1(kDescriptorShortageTag),
                          QStringLiteral("连接 [%1] 失败：%2；%3").arg(definition.name, error.message(), reason));
        // With nothing closed, this thread has freed no descriptor and does not try again. An
        // error of the second try goes to the caller as it is, without the added reason.
        if (closed > 0)
            return open();
        throw DatabaseError(error.message() + QStringLiteral("；") + reason);
    }
}

void ConnectionRegistry::closeThreadConnections()
{
    // Passes over connections still lent, so their handles have to be given back first.
    m_pool->closeOwnIdle(true);
}

int ConnectionRegistry::openConnectionCount() const
{
    std::lock_guard lock(m_pool->mutex);
    // Includes lent, idle and retired connections of all threads, but not one still being opened.
    return static_cast<int>(m_pool->entries.size());
}

void ConnectionRegistry::setMaximumIdlePerThread(int count)
{
    std::lock_guard lock(m_pool->mutex);
    // A negative count becomes 0, since -1 as std::size_t would be a huge limit. At 0 each
    // connection closes on release. Lowering the limit closes nothing by itself; the surplus goes
    // when release() next trims.
    m_pool->maximumIdlePerThread = static_cast<std::size_t>(std::max(count, 0));
}

void ConnectionRegistry::setIdleExpiry(std::chrono::milliseconds idleExpiry)
{
    std::lock_guard lock(m_pool->mutex);
    // Read at the next closeOwnIdle(), so it also applies to connections already idle; at 0 a
    // thread's idle connections close at its next connect() instead of being reused.
    m_pool->idleExpiry = idleExpiry;
}

} // namespace muhe
