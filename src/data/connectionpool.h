#pragma once

#include "data/connectiondefinition.h"

#include <QSqlDatabase>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace muhe::detail {

// One open connection: owned by the thread that opened it, lent to it alone.
struct PoolEntry {
    std::uint64_t id = 0;
    QString qtName;
    QString definition;
    std::thread::id owner;
    std::uint64_t generation = 0;
    bool inUse = false;
    std::chrono::steady_clock::time_point idleSince;
    QSqlDatabase database;
};

// Definitions and open connections, shared by the registry and the handles it lends.
struct PoolState {
    PoolState();
    ~PoolState();

    const ConnectionDefinition* findDefinition(const QString& name) const; // caller holds the mutex
    void release(std::uint64_t entryId, bool discard);
    // Closes every connection not lent out and lets lent ones close when they come back.
    void retireAll();
    // Closes idle connections for which `which` holds. Caller holds the mutex.
    void closeIdleLocked(const std::function<bool(const PoolEntry&)>& which);
    void ensureCleanerLocked();
    void stopCleaner();

    mutable std::mutex mutex;
    std::vector<ConnectionDefinition> definitions;
    bool active = false;
    std::uint64_t generation = 1;
    std::vector<PoolEntry> entries;
    std::uint64_t nextEntryId = 1;
    std::chrono::milliseconds idleExpiry{600000};
    std::chrono::milliseconds cleanupInterval{36000};

private:
    void cleanerLoop();

    std::thread m_cleaner;
    std::condition_variable m_wake;
    bool m_stopping = false;
};

// Closes the connection and forgets its name. No other copy of the QSqlDatabase may exist.
void closeConnection(PoolEntry& entry);

} // namespace muhe::detail
