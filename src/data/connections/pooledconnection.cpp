/*
 * Ends the loan of a pooled connection: the destructor drops the handle's own references first,
 * then tells the pool whether to keep or discard the entry.
 */
#include "data/connections/pooledconnection.h"

#include "data/connections/connectionpool.h"

#include <exception>

namespace muhe {

PooledConnection::PooledConnection(std::shared_ptr<detail::PoolState> pool, std::uint64_t entryId,
                                   QSqlDatabase database, std::shared_ptr<std::map<std::string, std::any>> kept)
    : m_pool(std::move(pool))
    , m_entryId(entryId)
    , m_database(std::move(database))
    , m_kept(std::move(kept))
    , m_uncaughtAtStart(std::uncaught_exceptions())
{}

PooledConnection::PooledConnection(PooledConnection&& other) noexcept
    : m_pool(std::move(other.m_pool))
    , m_entryId(other.m_entryId)
    , m_database(std::move(other.m_database))
    , m_kept(std::move(other.m_kept))
    , m_uncaughtAtStart(other.m_uncaughtAtStart)
    , m_discard(other.m_discard)
{
    // A null pool marks an empty handle, so only the handle moved to releases the entry.
    other.m_pool.reset();
}

PooledConnection::~PooledConnection()
{
    if (!m_pool)
        return;
    // Compared with the count at construction, not with zero, so a handle made while another
    // exception unwinds is not discarded for that one.
    const bool discard = m_discard || std::uncaught_exceptions() > m_uncaughtAtStart;
    m_database = QSqlDatabase(); // the pool closes the connection only when no copy is left
    m_kept.reset();
    m_pool->release(m_entryId, discard);
}

} // namespace muhe
