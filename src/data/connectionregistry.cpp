/*
 * Keeps the named definitions and lends each thread its own connection to them. A rebuild clears
 * the definitions, retires the open connections, adds the local file and then, after a login, the
 * discovered account sets. connect() first tries an idle connection of the calling thread and
 * otherwise opens a new one outside the lock. Definitions, entries and the active flag live in the
 * shared pool state under its mutex, which must be free whenever a method that locks it is called.
 */
#include "data/connectionregistry.h"

#include "app/appcontext.h"
#include "data/accountdiscovery.h"
#include "data/connectionpool.h"
#include "data/databaseerror.h"
#include "data/freetdsconfig.h"
#include "odbc/erpodbcdriver.h"

#include <QFile>
#include <QSqlError>

#include <algorithm>
#include <atomic>

namespace muhe {

namespace {

constexpr int kMaximumItems = 1000;
constexpr auto kLocalDatabaseFile = "srvdbcfg.db";

// An empty result marks an unknown driver. AddConnectionDefinition() turns such definitions away,
// so openConnection() gets a usable driver name for each registered one.
QString qtDriverFor(const QString& driverId)
{
    if (driverId.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("QSQLITE");
    if (driverId.compare(QLatin1String("MSSQL"), Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(ErpOdbcDriver::kName);
    return QString();
}

// Qt's connection names are shared by the whole process, and adding a name again replaces the old
// connection. The atomic counter gives threads that open at the same moment different names.
QString uniqueConnectionName()
{
    static std::atomic<std::uint64_t> counter{0};
    return QStringLiteral("muhe-pool-") + QString::number(++counter);
}

// Opens a new connection for the calling thread; throws DatabaseError with the driver's text.
// `serverOptions` are the connect options of a SQL Server connection (its time limits).
QSqlDatabase openConnection(const ConnectionDefinition& definition, const QString& qtName, const QString& serverOptions,
                            const ErpEncryption& encryption)
{
    const bool localFile = definition.kind == static_cast<int>(ConnectionKind::LocalFile);
    // Made before the connection is added: it throws for a value it cannot pass.
    const QString databaseName =
        localFile ? sqliteDatabaseUri(definition) : odbcConnectionString(definition, encryption);
    QSqlDatabase db = QSqlDatabase::addDatabase(qtDriverFor(definition.driverId), qtName);
    db.setDatabaseName(databaseName);
    // The URI option makes SQLite read the database name as a URI, without which "?mode=rw" would
    // not count as an option. The busy timeout waits up to 5 seconds for a locked file.
    db.setConnectOptions(localFile ? QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000") : serverOptions);
    if (!db.open()) {
        // The error is copied out first, since the handle is dropped next; it has to be gone
        // before the name can be removed.
        const QSqlError error = db.lastError();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(qtName);
        throw DatabaseError(error);
    }
    return db;
}

} // namespace

ConnectionRegistry::ConnectionRegistry(AppContext& context)
    : m_context(context)
    , m_pool(std::make_shared<detail::PoolState>())
{
    // The driver is registered before the definitions are built, because openConnection() asks Qt
    // for it by name.
    ErpOdbcDriver::registerDriver();
    FreeTdsConfig::prepareProcess();
    m_context.NoUpgradePending = true;
    m_context.computeUpdateAddresses();
    const QString upgrader = m_context.UpgraderPath.get();
    if (QFile::exists(upgrader))
        QFile::remove(upgrader); // a failed removal is harmless: the next download overwrites it
    RegisterConnectionDefs();
}

ConnectionRegistry::~ConnectionRegistry()
{
    // This closes only the calling thread's idle connections. Others remain in the pool state,
    // which lives on as long as a holder still shares it.
    close();
}

void ConnectionRegistry::RegisterConnectionDefs()
{
    // Reset before anything can fail, so that a rebuild without a login does not keep the account
    // sets of an earlier one.
    m_context.AccountCursor = 0;
    m_context.Accounts = AccountSets{};
    try {
        {
            std::lock_guard lock(m_pool->mutex);
            m_pool->active = false;
            m_pool->definitions.clear();
        }
        // Retiring follows the clearing, so a connection to an old definition is not lent again
        // even if the new definition has the same name.
        m_pool->retireAll();
        AddConnectionDefinition(static_cast<int>(ConnectionKind::LocalFile), QStringLiteral("SQLite"), QString(),
                                QString::fromLatin1(kLocalDatabaseFile), QString(), QString(),
                                m_context.LocalCfgDefName);
        // Runs without the mutex, since the registry's methods lock it themselves. Without a login
        // this step is skipped and the registry still becomes active, with the local definition
        // alone.
        if (m_context.ErpLoginOk && !m_context.DbName.get().isEmpty())
            discoverAccountSets(*this, m_context);
        std::lock_guard lock(m_pool->mutex);
        m_pool->active = true;
    } catch (const std::exception&) {
        // An unreachable system database leaves no account sets; the registry stays inactive
        // until the next successful rebuild, as the caller expects.
    }
}

void ConnectionRegistry::AddConnectionDefinition(int kind, const QString& driverId, const QString& server,
                                                 const QString& database, const QString& login, const QString& password,
                                                 const QString& name)
{
    if (name.isEmpty() || qtDriverFor(driverId).isEmpty())
        return;
    ConnectionDefinition definition;
    definition.name = name;
    definition.driverId = driverId;
    definition.kind = kind;
    definition.parameters = definitionParameters(kind, driverId, server, database, login, password, m_context.AppDir);
    std::lock_guard lock(m_pool->mutex);
    // The first definition of a name wins. As the local one is added first in a rebuild, a later
    // one of the same name cannot replace it.
    if (m_pool->findDefinition(name))
        return;
    m_pool->definitions.push_back(std::move(definition));
}

void ConnectionRegistry::close()
{
    {
        std::lock_guard lock(m_pool->mutex);
        // connect() does not look at this flag; it only goes by whether the definition exists.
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
            throw DatabaseError(QStringLiteral("Connection definition [%1] is not found").arg(definitionName));
        for (auto& entry : m_pool->entries) {
            // The generation is checked again although closeOwnIdle() has just run: the mutex was
            // free in between, and another thread may have retired everything.
            if (!entry.inUse && entry.owner == self && entry.definition == definitionName &&
                entry.generation == m_pool->generation) {
                entry.inUse = true;
                return PooledConnection(m_pool, entry.id, entry.database, entry.kept);
            }
        }
        // Counts lent, idle and retired entries of all threads, as each is still open. The 1000th
        // connection of a definition can be opened; with 1000 present the request fails.
        const auto count = std::count_if(m_pool->entries.begin(), m_pool->entries.end(),
                                         [&](const detail::PoolEntry& e) { return e.definition == definitionName; });
        if (count >= kMaximumItems)
            throw DatabaseError(QStringLiteral("Connection pool of [%1] is exhausted").arg(definitionName));
        // Copied under the lock, because the pointer may dangle once another thread rebuilds the
        // definitions.
        definition = *found;
        generation = m_pool->generation;
    }

    // Connecting can take a while; other threads use the pool meanwhile.
    detail::PoolEntry entry;
    entry.qtName = uniqueConnectionName();
    entry.database = openConnection(definition, entry.qtName,
                                    ErpOdbcDriver::connectOptions(m_context.ErpLoginTimeout, m_context.ErpQueryTimeout),
                                    ErpEncryption::of(m_context));
    entry.definition = definitionName;
    entry.owner = self;
    // This is the generation seen before connecting. If it was 3 and a rebuild made it 4
    // meanwhile, the connection is still lent once, but release() closes it.
    entry.generation = generation;
    entry.inUse = true;

    std::lock_guard lock(m_pool->mutex);
    entry.id = m_pool->nextEntryId++;
    // The id and both handles are taken before the entry is moved into the pool. Had opening
    // failed, no entry would have been added.
    const std::uint64_t id = entry.id;
    QSqlDatabase database = entry.database;
    std::shared_ptr<detail::KeptWithConnection> kept = entry.kept;
    m_pool->entries.push_back(std::move(entry));
    return PooledConnection(m_pool, id, database, kept);
}

void ConnectionRegistry::closeThreadConnections()
{
    // Connections still lent out are skipped, so a thread must give its own back before this call
    // for them to be closed.
    m_pool->closeOwnIdle(true);
}

int ConnectionRegistry::openConnectionCount() const
{
    std::lock_guard lock(m_pool->mutex);
    return static_cast<int>(m_pool->entries.size());
}

void ConnectionRegistry::setIdleExpiry(std::chrono::milliseconds idleExpiry)
{
    // Also applies to connections already idle, from their owner's next check on.
    std::lock_guard lock(m_pool->mutex);
    m_pool->idleExpiry = idleExpiry;
}

} // namespace muhe
