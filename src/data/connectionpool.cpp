/*
 * Keeps opened connections for reuse and closes them once they have idled too long or belong to an
 * older generation. One mutex guards the entries, the generation and the stop flag, which callers
 * share with the cleaner thread. release and retireAll lock it themselves and must not be called
 * with it held.
 */
#include "data/connectionpool.h"

#include <algorithm>

namespace muhe::detail {

void closeConnection(PoolEntry& entry)
{
    entry.database.close();
    // Qt wants no handle left on a connection when its name is removed, so the entry's own copy
    // goes first.
    entry.database = QSqlDatabase();
    QSqlDatabase::removeDatabase(entry.qtName);
}

PoolState::PoolState() = default;

PoolState::~PoolState()
{
    // Must come before the lock: the cleaner needs the mutex to leave its loop, and joining it
    // while holding the mutex would hang.
    stopCleaner();
    std::lock_guard lock(mutex);
    for (PoolEntry& entry : entries)
        closeConnection(entry);
    entries.clear();
}

const ConnectionDefinition* PoolState::findDefinition(const QString& name) const
{
    const auto it = std::find_if(definitions.begin(), definitions.end(),
                                 [&name](const ConnectionDefinition& d) { return d.name == name; });
    // Points into the vector, so it is good only while the definitions stay unchanged.
    return it == definitions.end() ? nullptr : &*it;
}

void PoolState::release(std::uint64_t entryId, bool discard)
{
    std::lock_guard lock(mutex);
    const auto it =
        std::find_if(entries.begin(), entries.end(), [entryId](const PoolEntry& e) { return e.id == entryId; });
    if (it == entries.end())
        return;
    // An entry lent out before retireAll still carries the old generation and is closed here
    // instead of going back to the pool.
    if (discard || it->generation != generation) {
        closeConnection(*it);
        entries.erase(it);
        return;
    }
    it->inUse = false;
    it->idleSince = std::chrono::steady_clock::now();
}

void PoolState::retireAll()
{
    std::lock_guard lock(mutex);
    ++generation;
    closeIdleLocked([](const PoolEntry&) { return true; });
}

void PoolState::closeIdleLocked(const std::function<bool(const PoolEntry&)>& which)
{
    // An idle connection is not in use by its thread, and the mutex keeps it from being lent
    // out meanwhile, so it can be closed from here whichever thread opened it.
    for (auto it = entries.begin(); it != entries.end();) {
        if (!it->inUse && which(*it)) {
            closeConnection(*it);
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
}

void PoolState::ensureCleanerLocked()
{
    if (!m_cleaner.joinable() && !m_stopping)
        m_cleaner = std::thread([this] { cleanerLoop(); });
}

void PoolState::stopCleaner()
{
    {
        std::lock_guard lock(mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // A thread cannot join itself, hence the check of the id.
    if (m_cleaner.joinable() && m_cleaner.get_id() != std::this_thread::get_id())
        m_cleaner.join();
}

void PoolState::cleanerLoop()
{
    std::unique_lock lock(mutex);
    while (!m_stopping) {
        // An early wake-up does no harm, as the sweep goes by the entries' own times. With the
        // defaults an idle connection goes after 600 seconds, at the next sweep 36 seconds later
        // at most.
        m_wake.wait_for(lock, cleanupInterval);
        if (m_stopping)
            break;
        const auto expired = std::chrono::steady_clock::now() - idleExpiry;
        closeIdleLocked(
            [expired, this](const PoolEntry& e) { return e.idleSince <= expired || e.generation != generation; });
    }
}

} // namespace muhe::detail
