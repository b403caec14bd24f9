#pragma once

#include <QSqlDatabase>

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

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
    // A slot for what its user keeps with this connection until it closes (a prepared query, what
    // a probe found), empty the first time. Reached only by the thread it is lent to.
    std::any& kept(const std::string& name) { return (*m_kept)[name]; }
    void discard() { m_discard = true; }
    bool discarded() const { return m_discard; }

private:
    friend class ConnectionRegistry;
    PooledConnection(std::shared_ptr<detail::PoolState> pool, std::uint64_t entryId, QSqlDatabase database,
                     std::shared_ptr<std::map<std::string, std::any>> kept);

    std::shared_ptr<detail::PoolState> m_pool;
    std::uint64_t m_entryId = 0;
    QSqlDatabase m_database;
    std::shared_ptr<std::map<std::string, std::any>> m_kept;
    int m_uncaughtAtStart = 0;
    bool m_discard = false;
};

} // namespace muhe
