#pragma once

#include <QSqlDatabase>

#include <cstdint>
#include <memory>

namespace muhe {

namespace detail {
struct PoolState;
}

// A connection lent by the registry to the calling thread. It goes back to the pool when the
// handle is destroyed, or is closed instead when it was discarded, when the scope is left by an
// exception (the connection may be broken), or when the registry was rebuilt meanwhile.
// Destroy the queries made on it before the handle.
class PooledConnection {
public:
    PooledConnection(PooledConnection&& other) noexcept;
    PooledConnection& operator=(PooledConnection&&) = delete;
    PooledConnection(const PooledConnection&) = delete;
    ~PooledConnection();

    QSqlDatabase& database() { return m_database; }
    void discard() { m_discard = true; }

private:
    friend class ConnectionRegistry;
    PooledConnection(std::shared_ptr<detail::PoolState> pool, std::uint64_t entryId, QSqlDatabase database);

    std::shared_ptr<detail::PoolState> m_pool;
    std::uint64_t m_entryId = 0;
    QSqlDatabase m_database;
    int m_uncaughtAtStart = 0;
    bool m_discard = false;
};

} // namespace muhe
