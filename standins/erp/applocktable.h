#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace muhe::standin {

// The application locks of sp_getapplock and sp_releaseapplock, owned by sessions: one resource
// per database and name, the name compared exactly (SQL Server compares it as binary, whatever
// the collation). A session may take a resource several times and releases it as often; the locks
// of a session that ends all go with it.
class AppLockTable {
public:
    enum class Mode { IntentShared, Shared, Update, IntentExclusive, Exclusive };
    // "Exclusive", "shared", ... without regard to case; none for anything else.
    static std::optional<Mode> parseMode(const QString& text);

    // sp_getapplock's codes: 0 granted at once, 1 granted after waiting, -1 timed out, -2
    // cancelled (`cancelled` said so while waiting). A timeout of 0 does not wait; a negative one
    // waits until the lock is granted or the wait is cancelled: whatever makes `cancelled` true
    // calls wakeAll() afterwards.
    int acquire(const QString& database, const QString& resource, int spid, Mode mode, int timeoutMs,
                const std::function<bool()>& cancelled);
    // Releases the session's latest grant of the resource; false when it holds none.
    bool release(const QString& database, const QString& resource, int spid);
    void releaseAll(int spid);
    // Wakes waiting sessions so that they look at `cancelled` again.
    void wakeAll();

    // The sessions holding the resource, one entry per grant.
    QList<int> holders(const QString& database, const QString& resource) const;

private:
    struct Grant {
        int spid = 0;
        Mode mode = Mode::Exclusive;
    };
    static QString key(const QString& database, const QString& resource);
    bool grantable(const QList<Grant>& grants, int spid, Mode mode) const;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QHash<QString, QList<Grant>> m_locks;
};

} // namespace muhe::standin
