/*
 * Holds one client session's link to its current SQLite database and answers the SQL Server
 * functions that its statements call. Switching database opens a new handle, registers the
 * functions on it and only then replaces the old one. Several of those callbacks get the context
 * itself as user data and read its live state, such as the transaction count and the last row
 * count. Procedure calls queue up in memory and reach the database's log when no transaction is
 * active. Ending the session releases its locks, rolls back and then writes what is still queued.
 */
#include "connectioncontext.h"

#include "schema.h"
#include "sqlitedb.h"
#include "standinstate.h"
#include "tdswriter.h"

#include <QDebug>

#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace muhe::standin {

namespace {

// Integers stay integers in SQL and other values become text. An SQL NULL argument gives an empty
// name, which matches no variable, so the result is NULL too.
void globalFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    const auto* connection = static_cast<const ConnectionContext*>(sqlite3_user_data(context));
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])));
    const QVariant value = connection->globalVariable(name);
    if (value.isNull()) {
        sqlite3_result_null(context);
    } else if (value.typeId() == QMetaType::LongLong) {
        sqlite3_result_int64(context, value.toLongLong());
    } else {
        const QByteArray text = value.toString().toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because `text` is
        // destroyed when this function returns.
        sqlite3_result_text(context, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
}

// Waits for another connection's lock in steps of a millisecond (SQLite's own handler sleeps up to
// 100 ms at a time, which a client waiting behind a short write-back would feel), and gives up when
// the server stops, so that stop() is not held up by a lock.
int busyWait(void* state, int attempts)
{
    constexpr int kMaxAttempts = 10000;
    // Returning 0 makes SQLite give up with a busy error. 10000 waits of at least 1 ms each come
    // to ten seconds or somewhat more.
    if (static_cast<StandinState*>(state)->stopping() || attempts >= kMaxAttempts)
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

// Takes the handle from the calling context, so it needs no user data. Before the connection's
// first insert the result is 0, not NULL.
void scopeIdentityFunction(sqlite3_context* context, int, sqlite3_value**)
{
    sqlite3_result_int64(context, sqlite3_last_insert_rowid(sqlite3_context_db_handle(context)));
}

// SQL NULL becomes a null QString, which callers can still tell from an empty string with
// isNull().
QString textArgument(sqlite3_value* value)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return text ? QString::fromUtf8(text) : QString();
}

// Only a null QString becomes SQL NULL; an empty one that is not null is returned as ''.
void resultText(sqlite3_context* context, const QString& value)
{
    if (value.isNull()) {
        sqlite3_result_null(context);
        return;
    }
    const QByteArray text = value.toUtf8();
    sqlite3_result_text(context, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void dbNameFunction(sqlite3_context* context, int, sqlite3_value**)
{
    resultText(context, static_cast<const ConnectionContext*>(sqlite3_user_data(context))->database());
}

// The stand-in's every database has the collation of a Chinese SQL Server.
constexpr auto kCollation = "Chinese_PRC_CI_AS";

void serverPropertyFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    auto* connection = static_cast<ConnectionContext*>(sqlite3_user_data(context));
    const QString property = textArgument(argv[0]).toLower();
    if (property == u"machinename" || property == u"servername")
        resultText(context, connection->state().machineName());
    else if (property == u"collation")
        resultText(context, QString::fromLatin1(kCollation));
    else
        sqlite3_result_null(context);
}

// The result is NULL for an unknown database as well as for a property other than Collation, so a
// caller cannot tell the two apart.
void databasePropertyFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    auto* connection = static_cast<ConnectionContext*>(sqlite3_user_data(context));
    const bool known = !connection->state().existingDatabase(textArgument(argv[0])).isEmpty();
    if (known && textArgument(argv[1]).compare(u"Collation", Qt::CaseInsensitive) == 0)
        resultText(context, QString::fromLatin1(kCollation));
    else
        sqlite3_result_null(context);
}

// COLLATIONPROPERTY(name, 'CodePage') for the collations a Chinese ERP meets.
void collationPropertyFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    const QString name = textArgument(argv[0]);
    if (textArgument(argv[1]).compare(u"CodePage", Qt::CaseInsensitive) != 0 || name.isEmpty()) {
        sqlite3_result_null(context);
        return;
    }
    // Must be tested first: a name that starts with Chinese_PRC and also contains UTF8 would
    // otherwise be given 936 instead of 65001.
    if (name.contains(u"UTF8", Qt::CaseInsensitive))
        sqlite3_result_int(context, 65001);
    else if (name.startsWith(u"Chinese_PRC", Qt::CaseInsensitive) || name.startsWith(u"SQL_Chinese_PRC"))
        sqlite3_result_int(context, 936);
    else if (name.startsWith(u"Chinese_Taiwan", Qt::CaseInsensitive))
        sqlite3_result_int(context, 950);
    else
        sqlite3_result_int(context, 1252);
}

} // namespace

ConnectionContext::ConnectionContext(StandinState& state, quint16 spid)
    : m_state(state)
    , m_spid(spid)
{}

ConnectionContext::~ConnectionContext()
{
    // However the connection ended, its session's application locks end with it.
    m_state.appLocks.releaseAll(m_spid);
    // The rollback has to come before the flush, because flushCallLog() writes nothing while a
    // transaction is active. The writer only collects the rollback's output, which is then
    // dropped.
    if (m_db && m_transaction.active()) {
        TdsWriter discarded;
        m_transaction.rollback(*m_db, discarded);
    }
    flushCallLog();
}

bool ConnectionContext::useDatabase(const QString& name, QString* error)
{
    // The name as the state knows it, not as the client spelled it, is used for the path and
    // becomes the current database name.
    const QString existing = m_state.existingDatabase(name);
    if (existing.isEmpty()) {
        if (error)
            *error = QStringLiteral("no database %1").arg(name);
        return false;
    }
    // The new handle stays local until it is fully set up, so a failed open leaves the session on
    // its present database.
    auto db = SqliteDb::open(m_state.databasePath(existing), false, error);
    if (!db)
        return false;
    // A client's SQL reaches no file but this database's: ATTACH (and VACUUM INTO, which attaches)
    // would let it create or read files anywhere the server may write.
    sqlite3_limit(db->handle(), SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_busy_handler(db->handle(), busyWait, &m_state);
    // SQLite keeps the raw `this` pointer, so the context must stay at one address for as long as
    // the handle is open. Owning the handle through m_db and being non-copyable ensure that.
    sqlite3_create_function(db->handle(), "tds_global", 1, SQLITE_UTF8, this, globalFunction, nullptr, nullptr);
    sqlite3_create_function(db->handle(), "scope_identity", 0, SQLITE_UTF8, nullptr, scopeIdentityFunction, nullptr,
                            nullptr);
    sqlite3_create_function(db->handle(), "db_name", 0, SQLITE_UTF8, this, dbNameFunction, nullptr, nullptr);
    sqlite3_create_function(db->handle(), "serverproperty", 1, SQLITE_UTF8, this, serverPropertyFunction, nullptr,
                            nullptr);
    sqlite3_create_function(db->handle(), "databasepropertyex", 2, SQLITE_UTF8, this, databasePropertyFunction, nullptr,
                            nullptr);
    sqlite3_create_function(db->handle(), "collationproperty", 2, SQLITE_UTF8, nullptr, collationPropertyFunction,
                            nullptr, nullptr);
    // Flushed before the swap, while m_db and m_database still name the database being left, so
    // that queued calls are logged there.
    flushCallLog();
    m_db = std::move(db);
    m_database = existing;
    return true;
}

// Every call goes through the queue, even one that is written at once, which keeps the log in
// order of arrival.
void ConnectionContext::logCall(const QString& procedure, const ProcedureCall& call)
{
    m_pendingCalls.append({procedure, call});
    if (!m_transaction.active())
        flushCallLog();
}

void ConnectionContext::flushCallLog()
{
    // Returning here leaves the queue untouched, so the calls wait for a later flush.
    if (!m_db || m_pendingCalls.isEmpty() || m_transaction.active())
        return;
    for (const auto& [procedure, call] : std::as_const(m_pendingCalls)) {
        QString error;
        if (!schema::recordCall(*m_db, procedure, call, &error))
            qWarning().noquote() << "erp-standin: cannot log a call of" << procedure << "in" << m_database << ":"
                                 << error;
    }
    // Calls that could not be recorded are dropped along with the rest after their warning; they
    // are not tried again.
    m_pendingCalls.clear();
}

// Expects the name without its @@ and in any letter case. Numbers are returned as qlonglong
// because globalFunction() tests for that type; an int would reach SQL as text.
QVariant ConnectionContext::globalVariable(const QString& name) const
{
    const QString n = name.toLower();
    if (n == u"spid")
        return qlonglong{m_spid};
    if (n == u"trancount")
        return qlonglong{m_transaction.count()};
    if (n == u"rowcount")
        return lastRowCount;
    // Reads the same SQLite counter as scope_identity(), so the two agree on one handle.
    if (n == u"identity")
        return m_db ? QVariant(qlonglong{sqlite3_last_insert_rowid(m_db->handle())}) : QVariant();
    if (n == u"error")
        return qlonglong{0};
    if (n == u"version")
        return QStringLiteral("Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64) (ERP stand-in on SQLite %1)")
            .arg(QString::fromLatin1(sqlite3_libversion()));
    if (n == u"servername")
        return m_state.machineName();
    if (n == u"servicename")
        return QStringLiteral("MSSQLSERVER");
    if (n == u"language")
        return languageName(language);
    if (n == u"textsize")
        return qlonglong{textSize};
    // An invalid QVariant counts as null, so an unknown name yields SQL NULL rather than an error.
    return {};
}

} // namespace muhe::standin
