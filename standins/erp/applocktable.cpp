/*
 * Grants named locks to sessions from one table guarded by one mutex. acquire() tests the grants
 * of its resource and, on a conflict, sleeps on the shared condition variable. release() and
 * releaseAll() remove grants and signal it, so that waiters test again; there is no queue, and
 * whichever waiter first finds its mode compatible gets the lock. wakeAll() leaves the table as it
 * is and only makes waiters ask their cancel callback again.
 */
#include "applocktable.h"

#include <array>
#include <chrono>

namespace muhe::standin {

namespace {

// SQL Server's compatibility of lock modes, requested (row) against granted (column), in the
// order of AppLockTable::Mode: IS, S, U, IX, X.
constexpr std::array<std::array<bool, 5>, 5> kCompatible = {{
    {true, true, true, true, false},
    {true, true, true, false, false},
    {true, true, false, false, false},
    {true, false, false, true, false},
    {false, false, false, false, false},
}};

} // namespace

std::optional<AppLockTable::Mode> AppLockTable::parseMode(const QString& text)
{
    static const QList<QPair<QString, Mode>> names = {
        {QStringLiteral("IntentShared"), Mode::IntentShared},
        {QStringLiteral("Shared"), Mode::Shared},
        {QStringLiteral("Update"), Mode::Update},
        {QStringLiteral("IntentExclusive"), Mode::IntentExclusive},
        {QStringLiteral("Exclusive"), Mode::Exclusive},
    };
    for (const auto& [name, mode] : names) {
        if (text.compare(name, Qt::CaseInsensitive) == 0)
            return mode;
    }
    return std::nullopt;
}

QString AppLockTable::key(const QString& database, const QString& resource)
{
    // The NUL keeps the two parts apart: "ab" with "c" and "a" with "bc" give different keys. Only
    // the database is folded to lower case.
    return database.toLower() + QLatin1Char('\0') + resource;
}

bool AppLockTable::grantable(const QList<Grant>& grants, int spid, Mode mode) const
{
    for (const Grant& g : grants) {
        // A session's own grants do not block it: session 5 holding Shared may add Exclusive,
        // unless session 6 holds even IntentShared.
        if (g.spid != spid && !kCompatible[static_cast<size_t>(mode)][static_cast<size_t>(g.mode)])
            return false;
    }
    return true;
}

int AppLockTable::acquire(const QString& database, const QString& resource, int spid, Mode mode, int timeoutMs,
                          const std::function<bool()>& cancelled)
{
    const QString k = key(database, resource);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(m_mutex);
    bool waited = false;
    // value() gives an empty list for an unknown key, so waiting or giving up adds no entry to the
    // table.
    while (!grantable(m_locks.value(k), spid, mode)) {
        if (timeoutMs == 0)
            return -1;
        // The callback runs with m_mutex held, so it must not call back into this table.
        if (cancelled())
            return -2;
        waited = true;
        // The grants are tested once more after a timeout, since a release may have come just as
        // the deadline passed; the lock is then granted with code 1.
        if (timeoutMs < 0) {
            m_changed.wait(lock);
        } else if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout &&
                   !grantable(m_locks.value(k), spid, mode)) {
            return -1;
        }
    }
    m_locks[k].append({spid, mode});
    return waited ? 1 : 0;
}

bool AppLockTable::release(const QString& database, const QString& resource, int spid)
{
    const QString k = key(database, resource);
    std::lock_guard lock(m_mutex);
    const auto it = m_locks.find(k);
    if (it == m_locks.end())
        return false;
    QList<Grant>& grants = it.value();
    // acquire() appends, so the search from the end finds the latest grant: Shared then Exclusive
    // gives back Exclusive first.
    for (qsizetype i = grants.size() - 1; i >= 0; --i) {
        if (grants[i].spid == spid) {
            grants.removeAt(i);
            if (grants.isEmpty())
                m_locks.erase(it);
            // Waiters for all resources share one condition variable; waking just one could pick a
            // session that waits for something else.
            m_changed.notify_all();
            return true;
        }
    }
    return false;
}

void AppLockTable::releaseAll(int spid)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_locks.begin(); it != m_locks.end();) {
        it.value().removeIf([spid](const Grant& g) { return g.spid == spid; });
        it = it.value().isEmpty() ? m_locks.erase(it) : std::next(it);
    }
    m_changed.notify_all();
}

void AppLockTable::wakeAll()
{
    // A waiter holds the mutex from its look at `cancelled` until it sleeps, so with the mutex
    // taken here the signal cannot fall in between and be lost.
    std::lock_guard lock(m_mutex);
    m_changed.notify_all();
}

QList<int> AppLockTable::holders(const QString& database, const QString& resource) const
{
    std::lock_guard lock(m_mutex);
    QList<int> spids;
    for (const Grant& g : m_locks.value(key(database, resource)))
        spids.append(g.spid);
    return spids;
}

} // namespace muhe::standin
