#include "data/connections/connectionpool.h"

#include <algorithm>

namespace muhe::detail {

void closeConnection(PoolEntry& entry)
{
    entry.kept->clear(); // queries kept on it need the connection while they go
    entry.database.close();
    entry.database = QSqlDatabase();
    QSqlDatabase::removeDatabase(entry.qtName);
}

PoolState::PoolState() = default;

PoolState::~PoolState()
{
    std::lock_guard lock(mutex);
    for (PoolEntry& entry : entries)
        closeConnection(entry);
    entries.clear();
}

const ConnectionDefinition* PoolState::findDefinition(const QString& name) const
{
    const auto it = std::find_if(definitions.begin(), definitions.end(),
                                 [&name](const ConnectionDefinition& d) { return d.name == name; });
    return it == definitions.end() ? nullptr : &*it;
}

void PoolState::release(std::uint64_t entryId, bool discard)
{
    // Called on the thread the connection was lent to, which opened it.
    std::lock_guard lock(mutex);
    const auto it =
        std::find_if(entries.begin(), entries.end(), [entryId](const PoolEntry& e) { return e.id == entryId; });
    if (it == entries.end())
        return;
    if (discard || it->generation != generation) {
        closeConnection(*it);
        entries.erase(it);
        return;
    }
    it->inUse = false;
    it->idleSince = std::chrono::steady_clock::now();
    trimIdleLocked(it->owner);
}

void PoolState::retireAll()
{
    {
        std::lock_guard lock(mutex);
        ++generation;
    }
    closeOwnIdle(false);
}

int PoolState::closeOwnIdle(bool all)
{
    const auto self = std::this_thread::get_id();
    std::lock_guard lock(mutex);
    const auto expired = std::chrono::steady_clock::now() - idleExpiry;
    return closeIdleLocked([&](const PoolEntry& e) {
        return e.owner == self && (all || e.generation != generation || e.idleSince <= expired);
    });
}

int PoolState::closeIdleLocked(const std::function<bool(const PoolEntry&)>& which)
{
    int closed = 0;
    for (auto it = entries.begin(); it != entries.end();) {
        if (!it->inUse && which(*it)) {
            closeConnection(*it);
            it = entries.erase(it);
            ++closed;
        } else {
            ++it;
        }
    }
    return closed;
}

// Each idle connection holds a socket (and FreeTDS's memory) until it expires: a worker that
// visits hundreds of account sets would otherwise keep one for each, and run out of descriptors.
void PoolState::trimIdleLocked(std::thread::id owner)
{
    for (;;) {
        auto oldest = entries.end();
        std::size_t idle = 0;
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->inUse || it->owner != owner)
                continue;
            ++idle;
            if (oldest == entries.end() || it->idleSince < oldest->idleSince)
                oldest = it;
        }
        if (idle <= maximumIdlePerThread)
            return;
        closeConnection(*oldest);
        entries.erase(oldest);
    }
}

} // namespace muhe::detail
