#include "standinstate.h"

#include "schema.h"
#include "sqlitedb.h"
#include "sqlitestatement.h"
#include "tlsservercontext.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

namespace muhe::standin {

namespace {

const QString& suffix()
{
    static const QString s = QStringLiteral(".sqlite");
    return s;
}

// Accepts a name only if it can be joined to the data directory as one plain file name: "..",
// "a/b" and " x" all fail.
bool validDatabaseName(const QString& name)
{
    if (name.isEmpty() || name.size() > 128 || name.startsWith(u'.') || name.trimmed() != name)
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'"' ||
            c == u'<' || c == u'>' || c == u'|')
            return false;
    }
    return true;
}

} // namespace

StandinState::StandinState(const QString& dataDir)
    : m_dataDir(QDir(dataDir).absolutePath())
{}

QString StandinState::databasePath(const QString& name) const
{
    if (!validDatabaseName(name))
        return {};
    return m_dataDir + u'/' + name + suffix();
}

QString StandinState::existingDatabase(const QString& name) const
{
    // An exact file name wins. Otherwise the directory is scanned, so on a case-sensitive file
    // system SALES finds Sales.sqlite and the result is "Sales".
    const QString path = databasePath(name);
    if (path.isEmpty())
        return {};
    if (QFileInfo::exists(path))
        return name;
    const QStringList files = QDir(m_dataDir).entryList({u'*' + suffix()}, QDir::Files);
    for (const QString& file : files) {
        const QString candidate = file.chopped(suffix().size());
        if (candidate.compare(name, Qt::CaseInsensitive) == 0)
            return candidate;
    }
    return {};
}

void StandinState::addLogin(const QString& user, const QString& password)
{
    std::lock_guard lock(m_mutex);
    m_logins.insert(user.toLower(), password);
}

bool StandinState::checkLogin(const QString& user, const QString& password) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_logins.constFind(user.toLower());
    return it != m_logins.cend() && it.value() == password;
}

void StandinState::loadLogins()
{
    QString error;
    // A master database that cannot be opened, or a query that cannot be prepared, leaves the
    // logins as they were.
    auto db = SqliteDb::open(databasePath(QStringLiteral("master")), false, &error);
    if (!db)
        return;
    SqliteStatement query;
    if (!query.prepare(db->handle(), QStringLiteral("select name, password from standin_logins")))
        return;
    std::lock_guard lock(m_mutex);
    while (query.step() == SQLITE_ROW)
        m_logins.insert(query.value(0).toString().toLower(), query.value(1).toString());
}

void StandinState::setProcedureFails(const QString& database, bool on)
{
    std::lock_guard lock(m_mutex);
    if (on)
        m_failingDatabases.insert(database.toLower());
    else
        m_failingDatabases.remove(database.toLower());
}

bool StandinState::procedureFails(const QString& database) const
{
    std::lock_guard lock(m_mutex);
    return m_failingDatabases.contains(database.toLower());
}

void StandinState::setFrozen(bool on)
{
    {
        std::lock_guard lock(m_freezeMutex);
        m_frozen = on;
    }
    m_thawed.notify_all();
}

void StandinState::setRequestsFrozen(bool on)
{
    {
        std::lock_guard lock(m_freezeMutex);
        m_requestsFrozen = on;
    }
    m_thawed.notify_all();
}

bool StandinState::waitWhileFrozen(bool request)
{
    std::unique_lock lock(m_freezeMutex);
    const auto held = [this, request] {
        return m_frozen || (request && m_requestsFrozen);
    };
    if (held())
        ++m_heldRequests;
    m_thawed.wait(lock, [&] { return !held() || m_stopping.load(); });
    return !m_stopping.load();
}

void StandinState::setStopping(bool on)
{
    {
        // The flag is atomic, yet it is set under the mutex: a change between a waiter's check and
        // its sleep would be missed, and the session would stay held.
        std::lock_guard lock(m_freezeMutex);
        m_stopping = on;
    }
    m_thawed.notify_all();
    appLocks.wakeAll();
}

void StandinState::setTlsContext(std::shared_ptr<TlsServerContext> context)
{
    std::lock_guard lock(m_mutex);
    m_tlsContext = std::move(context);
}

std::shared_ptr<TlsServerContext> StandinState::tlsContext() const
{
    // The caller gets its own shared reference, so a context that is replaced meanwhile stays
    // alive while it is in use.
    std::lock_guard lock(m_mutex);
    return m_tlsContext;
}

quint16 StandinState::nextSpid()
{
    // Counter values 51 to 32766 map to themselves, and 32767 starts again at 51.
    int spid = m_nextSpid.fetch_add(1);
    // SPIDs stay in 51..32767, away from the system's range, and are never 0.
    return static_cast<quint16>(51 + (spid - 51) % (32767 - 51));
}

quint32 StandinState::serverVersion() const
{
    // 10.50.6000 (SQL Server 2008 R2 SP3) speaks TDS 7.3; 15.0.2000 (2019) 7.4.
    return tdsVersion.load() < 0x74000000 ? 0x0A321770 : 0x0F0007D0;
}

void StandinState::setMachineName(const QString& name)
{
    std::lock_guard lock(m_mutex);
    m_machineName = name;
}

QString StandinState::machineName() const
{
    std::lock_guard lock(m_mutex);
    return m_machineName;
}

void StandinState::recordLogin(const LoginSeen& login)
{
    std::lock_guard lock(m_mutex);
    m_lastLogin = login;
}

StandinState::LoginSeen StandinState::lastLogin() const
{
    std::lock_guard lock(m_mutex);
    return m_lastLogin;
}

} // namespace muhe::standin
