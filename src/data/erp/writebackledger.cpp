#include "data/erp/writebackledger.h"

#include "data/connections/databaseerror.h"
#include "platform/smallfile.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <limits>
#include <unistd.h>

namespace muhe {

namespace {

constexpr int kFormatVersion = 1;
constexpr int kBusyTimeoutMs = 5000;

// The texts are kept as UTF-16, as the program holds them, so that comparing a queue row with its
// entry is exact whatever the row contains.
constexpr auto kSetUp = "PRAGMA encoding = 'UTF-16le';"
                        // Write-ahead log: an entry is on the disk when add() returns, at one sync
                        // per commit, where a rollback journal takes four and creates and deletes
                        // its journal file each time. Its shared memory needs the folder on a local
                        // file system, as SQLite's locking does anyway; the instances that share
                        // the folder share it. Removals are not synced of their own (see below).
                        "PRAGMA journal_mode = WAL;"
                        "PRAGMA synchronous = NORMAL;";
constexpr auto kCreateTable = "create table if not exists accepted_messages ("
                              "server text not null, database text not null, smsid integer not null, "
                              "mobile text not null, content text not null, "
                              "accepted_at text not null default (datetime('now', 'localtime')), "
                              "primary key (server, database, smsid))";

DatabaseError sqliteError(sqlite3* db, const QString& path)
{
    return DatabaseError(path + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db)));
}

// One use of a prepared statement: binds, steps, reads; reset when the use ends, so that no read
// lock outlives it. A statement it prepared itself is finalized then; a kept one stays prepared.
class Statement {
public:
    Statement(sqlite3* db, const QString& path, const char* sql)
        : m_db(db)
        , m_path(path)
        , m_owned(true)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK)
            throw sqliteError(db, path);
    }
    Statement(sqlite3* db, const QString& path, sqlite3_stmt* kept)
        : m_db(db)
        , m_path(path)
        , m_statement(kept)
    {}
    ~Statement()
    {
        if (m_owned) {
            sqlite3_finalize(m_statement);
        } else {
            sqlite3_reset(m_statement);
            sqlite3_clear_bindings(m_statement);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const QString& text)
    {
        check(
            sqlite3_bind_text16(m_statement, index, text.utf16(), static_cast<int>(text.size() * 2), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(int index, qint64 value)
    {
        check(sqlite3_bind_int64(m_statement, index, value));
        return *this;
    }
    Statement& bind(const ErpQueueId& queue) { return bind(1, queue.server).bind(2, queue.database); }
    // True while there is a row.
    bool step()
    {
        const int result = sqlite3_step(m_statement);
        if (result == SQLITE_ROW)
            return true;
        if (result != SQLITE_DONE)
            throw sqliteError(m_db, m_path);
        return false;
    }
    QString text(int column) const
    {
        const void* data = sqlite3_column_text16(m_statement, column);
        const int bytes = sqlite3_column_bytes16(m_statement, column);
        return QString::fromUtf16(static_cast<const char16_t*>(data), bytes / 2);
    }
    qint64 integer(int column) const { return sqlite3_column_int64(m_statement, column); }

private:
    void check(int result) const
    {
        if (result != SQLITE_OK)
            throw sqliteError(m_db, m_path);
    }

    sqlite3* m_db;
    const QString& m_path;
    sqlite3_stmt* m_statement = nullptr;
    bool m_owned = false;
};

void execute(sqlite3* db, const QString& path, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw sqliteError(db, path);
}

// A write transaction, taken at once (so that another process's write cannot turn it into a
// deadlock half-way), rolled back unless committed.
class Transaction {
public:
    Transaction(sqlite3* db, const QString& path)
        : m_db(db)
        , m_path(path)
    {
        execute(m_db, m_path, "begin immediate");
    }
    ~Transaction()
    {
        if (!m_committed)
            sqlite3_exec(m_db, "rollback", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() const
    {
        execute(m_db, m_path, "commit");
        m_committed = true;
    }

private:
    sqlite3* m_db;
    const QString& m_path;
    mutable bool m_committed = false;
};

// The first column of the first row. The statement is finished on return: one left open holds a
// read lock, and a write of this connection behind it could then meet another process's write
// in a deadlock that SQLite answers at once with "database is locked".
qint64 scalar(sqlite3* db, const QString& path, const char* sql)
{
    Statement statement(db, path, sql);
    return statement.step() ? statement.integer(0) : 0;
}

// The statements every message uses, prepared once per open file.
constexpr const char* kKeptSql[] = {
    "insert or replace into accepted_messages (server, database, smsid, mobile, content) values (?, ?, ?, ?, ?)",
    "select server, database, smsid, mobile, content from accepted_messages "
    "where server = ? and database = ? and smsid = ?",
    "delete from accepted_messages where server = ? and database = ? and smsid = ?",
    "select count(*) from accepted_messages where server = ? and database = ? and smsid < ?",
    "delete from accepted_messages where server = ? and database = ? and smsid < ?",
    // Additions are synced at their commit. A removal is written but synced only with the next
    // addition: a power cut that loses it leaves the entry of a row that has been written back
    // and so is never read again, which the next visit of its queue drops.
    "PRAGMA synchronous = FULL",
    "PRAGMA synchronous = NORMAL",
};
enum KeptStatement { Insert, SelectOne, DeleteOne, CountBelow, DeleteBelow, SyncAdditions, SyncRemovals };
static_assert(std::size(kKeptSql) == WriteBackLedger::kKeptStatements);

LedgerEntry entryOf(const Statement& row)
{
    LedgerEntry entry;
    entry.queue.server = row.text(0);
    entry.queue.database = row.text(1);
    entry.smsId = static_cast<int>(row.integer(2));
    entry.mobile = row.text(3);
    entry.content = row.text(4);
    return entry;
}

} // namespace

WriteBackLedger::WriteBackLedger(QString path)
    : m_path(std::move(path))
{}

WriteBackLedger::~WriteBackLedger()
{
    for (sqlite3_stmt* statement : m_kept)
        sqlite3_finalize(statement);
    sqlite3_close(m_db);
}

sqlite3_stmt* WriteBackLedger::kept(int which)
{
    sqlite3_stmt*& statement = m_kept.at(static_cast<std::size_t>(which));
    if (!statement &&
        sqlite3_prepare_v3(m_db, kKeptSql[which], -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        throw sqliteError(m_db, m_path);
    return statement;
}

bool WriteBackLedger::open(bool create)
{
    if (m_db)
        return true;
    const QByteArray native = QFile::encodeName(m_path);
    if (create) {
        // Created here rather than by SQLite, so that it is the owner's alone from the start; the
        // journal SQLite writes beside it takes the same mode.
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            throw DatabaseError(m_path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
    } else if (!QFileInfo::exists(m_path)) {
        return false;
    }

    // A FIFO in the file's place would hold SQLite's first read for good.
    if (const QString problem = whyNotARegularFile(m_path); !problem.isEmpty())
        throw DatabaseError(m_path + QStringLiteral(": ") + problem);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        const DatabaseError error = sqliteError(db, m_path);
        sqlite3_close(db);
        throw error;
    }
    try {
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        execute(db, m_path, kSetUp);
        const qint64 found = scalar(db, m_path, "PRAGMA user_version");
        if (found > kFormatVersion)
            throw DatabaseError(m_path + QStringLiteral(": written by a newer version of the program"));
        execute(db, m_path, kCreateTable);
        if (found < kFormatVersion)
            execute(db, m_path, ("PRAGMA user_version = " + QByteArray::number(kFormatVersion)).constData());
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    m_db = db;
    return true;
}

void WriteBackLedger::setSynced(bool everyCommit)
{
    if (m_syncEveryCommit == everyCommit)
        return;
    Statement(m_db, m_path, kept(everyCommit ? SyncAdditions : SyncRemovals)).step();
    m_syncEveryCommit = everyCommit;
}

void WriteBackLedger::add(const LedgerEntry& entry)
{
    addAll({entry});
}

void WriteBackLedger::addAll(const QList<LedgerEntry>& entries)
{
    if (entries.isEmpty())
        return;
    std::lock_guard lock(m_mutex);
    open(true);
    setSynced(true);
    // One transaction: the answers a burst takes together cost one sync, not one each.
    const Transaction transaction(m_db, m_path);
    for (const LedgerEntry& entry : entries) {
        Statement insert(m_db, m_path, kept(Insert));
        insert.bind(entry.queue).bind(3, entry.smsId).bind(4, entry.mobile).bind(5, entry.content).step();
    }
    transaction.commit();
}

std::optional<LedgerEntry> WriteBackLedger::find(const ErpQueueId& queue, int smsId)
{
    std::lock_guard lock(m_mutex);
    if (!open(false))
        return std::nullopt;
    Statement select(m_db, m_path, kept(SelectOne));
    select.bind(queue).bind(3, smsId);
    if (!select.step())
        return std::nullopt;
    return entryOf(select);
}

void WriteBackLedger::remove(const ErpQueueId& queue, int smsId)
{
    removeAll(queue, {smsId});
}

void WriteBackLedger::removeAll(const ErpQueueId& queue, const QList<int>& smsIds)
{
    if (smsIds.isEmpty())
        return;
    std::lock_guard lock(m_mutex);
    if (!open(false))
        return;
    setSynced(false);
    const Transaction transaction(m_db, m_path);
    for (const int smsId : smsIds) {
        Statement erase(m_db, m_path, kept(DeleteOne));
        erase.bind(queue).bind(3, smsId).step();
    }
    transaction.commit();
}

int WriteBackLedger::forgetLeftRows(const ErpQueueId& queue, std::optional<int> lowestPendingSmsId)
{
    std::lock_guard lock(m_mutex);
    if (!open(false))
        return 0;
    const qint64 below = lowestPendingSmsId ? *lowestPendingSmsId : std::numeric_limits<qint64>::max();
    // Looked at first: a delete is a synced write, and this runs at every visit of a queue.
    int stale = 0;
    {
        Statement count(m_db, m_path, kept(CountBelow));
        count.bind(queue).bind(3, below).step();
        stale = static_cast<int>(count.integer(0));
    } // a statement still open would keep its read lock through the delete below
    if (stale == 0)
        return 0;
    setSynced(false);
    Statement erase(m_db, m_path, kept(DeleteBelow));
    erase.bind(queue).bind(3, below).step();
    return stale;
}

QList<LedgerEntry> WriteBackLedger::entries()
{
    std::lock_guard lock(m_mutex);
    QList<LedgerEntry> all;
    if (!open(false))
        return all;
    Statement select(m_db, m_path,
                     "select server, database, smsid, mobile, content from accepted_messages "
                     "order by server, database, smsid");
    while (select.step())
        all.append(entryOf(select));
    return all;
}

} // namespace muhe
