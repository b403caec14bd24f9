#include "sqlitedb.h"

#include <QDateTime>

#include <sqlite3.h>

namespace muhe::standin {

namespace {

// A statement may wait this long for another connection's lock before it ends with SQLITE_BUSY,
// which SqlError::fromSqlite() numbers 1222.
constexpr int kBusyTimeoutMs = 10000;

QString bareObjectName(QString name)
{
    // 'dbo.oa_mysms' and '[oa_mysms]' name the same object as 'oa_mysms'.
    const qsizetype dot = name.lastIndexOf(u'.');
    // The cut at the last dot comes first: '[dbo].[oa_mysms]' becomes '[oa_mysms]', and the
    // bracket test then sees the object's own part alone.
    if (dot >= 0)
        name = name.mid(dot + 1);
    if (name.startsWith(u'[') && name.endsWith(u']'))
        name = name.mid(1, name.size() - 2);
    return name;
}

void objectIdFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const QString name = bareObjectName(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0]))));
    // The lookup uses the connection that runs the outer query, so it also finds objects whose
    // rows that connection has not committed yet.
    sqlite3* db = sqlite3_context_db_handle(context);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "select id from sysobjects where name = ?1 collate nocase", -1, &stmt, nullptr) !=
        SQLITE_OK) {
        // A database without the catalogue table knows no objects.
        sqlite3_finalize(stmt);
        sqlite3_result_null(context);
        return;
    }
    const QByteArray utf8 = name.toUtf8();
    sqlite3_bind_text(stmt, 1, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(stmt) == SQLITE_ROW)
        sqlite3_result_int64(context, sqlite3_column_int64(stmt, 0));
    else
        sqlite3_result_null(context);
    sqlite3_finalize(stmt);
}

// Gives local time as text with milliseconds. It is registered without SQLITE_DETERMINISTIC
// because its result changes between calls.
void getdateFunction(sqlite3_context* context, int, sqlite3_value**)
{
    const QByteArray now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
    sqlite3_result_text(context, now.constData(), static_cast<int>(now.size()), SQLITE_TRANSIENT);
}

void lenFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // T-SQL's len() counts characters (an emoji is one) and ignores trailing blanks.
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])));
    while (text.endsWith(u' '))
        text.chop(1);
    // UCS-4 has one unit per character where UTF-16 may need two. 'ab  ' gives 2, and a text of
    // blanks gives 0.
    sqlite3_result_int64(context, text.toUcs4().size());
}

} // namespace

SqliteDb::SqliteDb(sqlite3* db)
    : m_db(db)
{}

SqliteDb::~SqliteDb()
{
    // With statements still unfinalised, close_v2 puts off the real close until the last of them
    // is finalised.
    sqlite3_close_v2(m_db);
}

std::unique_ptr<SqliteDb> SqliteDb::open(const QString& path, bool create, QString* error)
{
    sqlite3* db = nullptr;
    // NOMUTEX leaves out SQLite's own locking, so two threads must not use one connection at the
    // same time.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromUtf8(sqlite3_errmsg(db)));
        // A failed open usually still yields a handle. It holds the message read above, so it is
        // closed only afterwards.
        sqlite3_close_v2(db);
        return nullptr;
    }
    // From here the object owns the handle, and the early return below closes it.
    std::unique_ptr<SqliteDb> result(new SqliteDb(db));
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    const int deterministic = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db, "object_id", 1, deterministic, nullptr, objectIdFunction, nullptr, nullptr);
    sqlite3_create_function(db, "getdate", 0, SQLITE_UTF8, nullptr, getdateFunction, nullptr, nullptr);
    sqlite3_create_function(db, "len", 1, deterministic, nullptr, lenFunction, nullptr, nullptr);
    // WAL lets readers go on while one connection writes; the setting stays with the file.
    if (!result->exec(QStringLiteral("pragma journal_mode=wal; pragma synchronous=normal"), error))
        return nullptr;
    return result;
}

bool SqliteDb::exec(const QString& sql, QString* error)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // SQLite may leave `message` null on failure, so the connection's own text stands in.
        // sqlite3_free() accepts null.
        if (error)
            *error = QString::fromUtf8(message ? message : sqlite3_errmsg(m_db));
        sqlite3_free(message);
        return false;
    }
    return true;
}

bool SqliteDb::inTransaction() const
{
    // Autocommit is off between BEGIN and COMMIT or ROLLBACK. SQLite also turns it back on when an
    // error makes it roll back by itself.
    return sqlite3_get_autocommit(m_db) == 0;
}

QString SqliteDb::errorMessage() const
{
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

} // namespace muhe::standin
