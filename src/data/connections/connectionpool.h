#pragma once

#include "data/connections/connectiondefinition.h"

#include <QSqlDatabase>
#include <QString>

#include <any>
#include <map>
#include <memory>
#include <string>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace muhe::detail {

// What users of a connection keep with it (prepared queries), by name: it goes before the
// connection closes.
using KeptWithConnection = std::map<std::string, std::any>;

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
    std::shared_ptr<KeptWithConnection> kept = std::make_shared<KeptWithConnection>();
};

// Definitions and open connections, shared by the registry and the handles it lends.
// A connection is closed only on the thread that opened it, as Qt SQL requires: retired and
// expired connections of other threads stay open until their thread next uses the pool or
// closes its connections before it ends.
struct PoolState {
    PoolState();
    // Closes what threads that have ended left behind; no thread uses the pool any more.
    ~PoolState();

    const ConnectionDefinition* findDefinition(const QString& name) const; // caller holds the mutex
    void release(std::uint64_t entryId, bool discard);
    // Starts a new generation: connections of an older one are closed instead of lent again, the
    // calling thread's idle ones at once.
    void retireAll();
    // Closes the calling thread's idle connections that are retired or expired, or all of them;
    // gives how many it closed.
    int closeOwnIdle(bool all);

    mutable std::mutex mutex;
    std::vector<ConnectionDefinition> definitions;
    bool active = false;
    std::uint64_t generation = 1;
    std::vector<PoolEntry> entries;
    std::uint64_t nextEntryId = 1;
    std::chrono::milliseconds idleExpiry{600000};
    // Idle connections a thread keeps at most; beyond, the least recently used close.
    std::size_t maximumIdlePerThread = 64;
    // A shortage of descriptors was written to the error log and has not ended since.
    bool descriptorShortageReported = false;

private:
    // Closes idle connections for which `which` holds; gives how many. Caller holds the mutex.
    int closeIdleLocked(const std::function<bool(const PoolEntry&)>& which);
    // Closes the least recently used of `owner`'s idle connections beyond the maximum. Caller
    // holds the mutex; `owner` is the calling thread.
    void trimIdleLocked(std::thread::id owner);
};

// Closes the connection and forgets its name. No other copy of the QSqlDatabase may exist.
void closeConnection(PoolEntry& entry);

} // namespace muhe::detail
