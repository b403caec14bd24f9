/*
 * Joins one shared state with one listener: the setters write into the state, and the listener
 * hands that same state to each session it runs. Databases are SQLite files that the state finds
 * by name; a member that seeds or reads one opens its own handle, runs its statements and keeps no
 * handle between calls. Failures go through one logging helper and come back as false, -1 or an
 * empty list. Only what depends on the port, such as the server name, has to wait for start();
 * databases and logins can be seeded before it.
 */
#include "erpstandin.h"

#include "listener.h"
#include "schema.h"
#include "sqlitedb.h"
#include "sqlitestatement.h"
#include "sqltranslator.h"
#include "standinstate.h"
#include "tlsservercontext.h"

#include <QDebug>
#include <QDir>

#include <cerrno>

#include <sqlite3.h>

namespace muhe::standin {

namespace {

const QString& masterName()
{
    static const QString name = QStringLiteral("master");
    return name;
}

// Returns false in every case, so that a failing member can log and give up in one statement:
// return warn(...).
bool warn(const QString& what, const QString& error)
{
    qWarning().noquote() << "erp-standin:" << what << "failed:" << error;
    return false;
}

} // namespace

// The listener keeps a reference to the state, so the state is built first and, by the order of
// the members, destroyed last. A failure here is only logged: the object exists all the same, but
// without the stored logins.
ErpStandin::ErpStandin(const QString& dataDir)
    : m_state(std::make_unique<StandinState>(dataDir))
    , m_listener(std::make_unique<Listener>(*m_state))
{
    if (!QDir().mkpath(m_state->dataDir()))
        warn(QStringLiteral("creating the data folder"), m_state->dataDir());
    QString error;
    auto master = SqliteDb::open(m_state->databasePath(masterName()), true, &error);
    if (!master || !schema::createCatalog(*master, &error) || !schema::createLoginTable(*master, &error)) {
        warn(QStringLiteral("opening the master database"), error);
        return;
    }
    // Reads the login table, so it has to follow createLoginTable(); on a new data folder that
    // table did not exist before.
    m_state->loadLogins();
}

ErpStandin::~ErpStandin()
{
    stop();
}

// Takes the address first, because the certificate is to name it, then makes the certificate, then
// listens. A certificate given earlier through setTlsIdentity() is kept, whether listening
// succeeds or not.
bool ErpStandin::start(quint16 port, QString* error, const QString& address)
{
    m_address = address;
    QString why;
    // The certificate names the address the server listens on; one made for an address that
    // cannot be had goes again.
    const bool madeHere = m_state->encryption.load() != EncryptionMode::Off && !m_state->tlsContext();
    if (madeHere && !makeCertificate(&why)) {
        if (error)
            *error = why;
        return false;
    }
    if (m_listener->start(address, port, &why))
        return true;
    // Kept before anything else runs, since dropping the context or logging may change errno. It
    // is put back before the return, so the caller can tell a taken port (EADDRINUSE) from other
    // causes.
    const int cause = errno;
    // Without this, a second try on another address would find a context, skip makeCertificate()
    // and show a certificate that names the first address.
    if (madeHere)
        m_state->setTlsContext(nullptr);
    // A port of another checkout's server is taken: the caller may try another address.
    if (cause != EADDRINUSE)
        warn(QStringLiteral("listening on %1:%2").arg(address).arg(port), why);
    if (error)
        *error = why;
    errno = cause;
    return false;
}

QString ErpStandin::serverName() const
{
    return QStringLiteral("%1,%2").arg(m_address).arg(port());
}

bool ErpStandin::makeCertificate(QString* error)
{
    QStringList names{QStringLiteral("localhost"), QStringLiteral("127.0.0.1")};
    if (!names.contains(m_address))
        names.append(m_address);
    QString why;
    const auto identity = TlsIdentity::selfSigned(names, &why);
    if (!identity || !setTlsIdentity(*identity, &why)) {
        if (error)
            *error = why;
        return warn(QStringLiteral("making a certificate"), why);
    }
    return true;
}

void ErpStandin::stop()
{
    m_listener->stop();
}

// The mode is stored last: when no certificate can be made, the mode in force stays as it was.
// Switching to Off leaves an existing context in place, and a later On uses it again.
bool ErpStandin::setEncryption(EncryptionMode mode, QString* error)
{
    // Before start() the certificate waits for the address it is to name.
    if (mode != EncryptionMode::Off && !m_state->tlsContext() && port() != 0 && !makeCertificate(error))
        return false;
    m_state->encryption = mode;
    return true;
}

bool ErpStandin::setTlsVersion(int version, QString* error)
{
    m_state->tlsVersion = version;
    // A context is created for one TLS version, so an existing one is built anew from the same
    // certificate and key. With none yet, the stored version is picked up when setTlsIdentity()
    // creates the first.
    const std::shared_ptr<TlsServerContext> context = m_state->tlsContext();
    return !context || setTlsIdentity(context->identity(), error);
}

void ErpStandin::setTdsVersion(quint32 version)
{
    m_state->tdsVersion = version;
}

void ErpStandin::setServerLanguage(MessageLanguage language)
{
    m_state->serverLanguage = language;
}

void ErpStandin::setMachineName(const QString& name)
{
    m_state->setMachineName(name);
}

// Copies the state's record into the public struct, which lets the header do with a forward
// declaration of StandinState.
ErpStandin::LoginSeen ErpStandin::lastLogin() const
{
    const StandinState::LoginSeen seen = m_state->lastLogin();
    return {seen.user, seen.appName, seen.language, seen.database};
}

// Builds the new context completely before it replaces the current one, so an unusable identity
// leaves the old certificate in use. Contexts are shared pointers: whoever took the old one
// earlier can go on using it after the swap.
bool ErpStandin::setTlsIdentity(const TlsIdentity& identity, QString* error)
{
    QString why;
    std::shared_ptr<TlsServerContext> context = TlsServerContext::create(identity, &why, m_state->tlsVersion.load());
    if (!context) {
        if (error)
            *error = why;
        return warn(QStringLiteral("taking the certificate"), why);
    }
    m_state->setTlsContext(std::move(context));
    return true;
}

QByteArray ErpStandin::certificatePem() const
{
    const std::shared_ptr<TlsServerContext> context = m_state->tlsContext();
    return context ? context->identity().certificatePem : QByteArray();
}

quint16 ErpStandin::port() const
{
    return m_listener->port();
}

// The state is told first, then the master database. False therefore means that the login was not
// stored for later objects, not that the state was never told of it.
bool ErpStandin::addLogin(const QString& user, const QString& password)
{
    m_state->addLogin(user, password);
    QString error;
    auto master = SqliteDb::open(m_state->databasePath(masterName()), false, &error);
    if (!master)
        return warn(QStringLiteral("adding login %1").arg(user), error);
    SqliteStatement insert;
    if (!insert.prepare(master->handle(),
                        QStringLiteral("insert or replace into standin_logins(name, password) values(?1, ?2)")))
        return warn(QStringLiteral("adding login %1").arg(user), master->errorMessage());
    insert.bind(1, user);
    insert.bind(2, password);
    // An insert without a returning clause yields no rows, so SQLITE_DONE is the only result that
    // means success.
    if (insert.step() != SQLITE_DONE)
        return warn(QStringLiteral("adding login %1").arg(user), master->errorMessage());
    return true;
}

bool ErpStandin::createSystemDatabase(const QString& name)
{
    // An empty path is how the state reports a name that cannot serve as a database name; it is
    // checked before anything is opened.
    const QString path = m_state->databasePath(name);
    if (path.isEmpty())
        return warn(QStringLiteral("creating database"), QStringLiteral("\"%1\" is no valid database name").arg(name));
    QString error;
    auto db = SqliteDb::open(path, true, &error);
    if (!db || !schema::createSystemDatabase(*db, &error))
        return warn(QStringLiteral("creating system database %1").arg(name), error);
    return true;
}

bool ErpStandin::createAccountDatabase(const QString& name, bool withLoginFlag)
{
    const QString path = m_state->databasePath(name);
    if (path.isEmpty())
        return warn(QStringLiteral("creating database"), QStringLiteral("\"%1\" is no valid database name").arg(name));
    QString error;
    auto db = SqliteDb::open(path, true, &error);
    if (!db || !schema::createAccountDatabase(*db, withLoginFlag, &error))
        return warn(QStringLiteral("creating account-set database %1").arg(name), error);
    return true;
}

// A column type cannot be a bound parameter, so it is put into the statement text. The text goes
// through exec() and is translated like T-SQL, which is why types such as nvarchar(max) can be
// given. The drop has no "if exists": the database must already have an oa_sms table.
bool ErpStandin::redeclareQueueContent(const QString& accountDb, const QString& contentType, QString* error)
{
    return exec(accountDb,
                QStringLiteral("drop table oa_sms; create table oa_sms(smsid int primary key, mobile nvarchar(50), "
                               "content %1, billstate int default 0, sendtimes int default 0)")
                    .arg(contentType),
                error);
}

bool ErpStandin::addAccountSet(const QString& systemDb, const AccountSetRow& row)
{
    const QString what = QStringLiteral("adding account set %1 to %2").arg(row.sysinfoid).arg(systemDb);
    // Looks the database up before opening it, so a misspelt name is reported as missing.
    const QString existing = m_state->existingDatabase(systemDb);
    if (existing.isEmpty())
        return warn(what, QStringLiteral("no database %1").arg(systemDb));
    QString error;
    auto db = SqliteDb::open(m_state->databasePath(existing), false, &error);
    if (!db)
        return warn(what, error);
    SqliteStatement insert;
    if (!insert.prepare(db->handle(), QStringLiteral("insert into xt_sysinfo(sysinfoid, accountname, srvname, "
                                                     "databasename, srvuser, srvpwd, versionno, useflag, hideflag) "
                                                     "values(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")))
        return warn(what, db->errorMessage());
    // The order here must match the column list of the insert: values[0], sysinfoid, goes to ?1
    // and values[8], hideflag, to ?9. SQLite counts parameters from 1, hence i + 1 below.
    const QVariantList values = {row.sysinfoid, row.accountname, row.srvname, row.databasename, row.srvuser,
                                 row.srvpwd,    row.versionno,   row.useflag, row.hideflag};
    for (int i = 0; i < values.size(); ++i)
        insert.bind(i + 1, values[i]);
    if (insert.step() != SQLITE_DONE)
        return warn(what, db->errorMessage());
    return true;
}

// Fills in only what is given and the server name; versionno, useflag and hideflag keep the
// defaults of AccountSetRow. The row is returned, not stored: addAccountSet() does that.
AccountSetRow ErpStandin::localAccountSet(int id, const QString& name, const QString& database, const QString& user,
                                          const QString& password) const
{
    AccountSetRow row;
    row.sysinfoid = id;
    row.accountname = name;
    row.srvname = serverName();
    row.databasename = database;
    row.srvuser = user;
    row.srvpwd = password;
    return row;
}

// Any negative smsid asks for a new number, one above the highest: 1 in an empty table, 8 when
// rows 3 and 7 exist, so gaps are not filled. The number is worked out inside the insert itself,
// which keeps another connection from taking it between a query and the insert.
int ErpStandin::enqueue(const QString& accountDb, const QString& mobile, const QString& content, int smsid,
                        int sendtimes, int billstate)
{
    const QString what = QStringLiteral("queueing a message in %1").arg(accountDb);
    const QString existing = m_state->existingDatabase(accountDb);
    if (existing.isEmpty()) {
        warn(what, QStringLiteral("no database %1").arg(accountDb));
        return -1;
    }
    QString error;
    auto db = SqliteDb::open(m_state->databasePath(existing), false, &error);
    if (!db) {
        warn(what, error);
        return -1;
    }
    SqliteStatement insert;
    const bool prepared = insert.prepare(
        db->handle(), smsid < 0
                          ? QStringLiteral("insert into oa_sms(smsid, mobile, content, sendtimes, billstate) "
                                           "values((select coalesce(max(smsid), 0) + 1 from oa_sms), ?2, ?3, ?4, ?5) "
                                           "returning smsid")
                          : QStringLiteral("insert into oa_sms(smsid, mobile, content, sendtimes, billstate) "
                                           "values(?1, ?2, ?3, ?4, ?5) returning smsid"));
    if (!prepared) {
        warn(what, db->errorMessage());
        return -1;
    }
    // Only the second statement text uses ?1. The other parameters have the same numbers in both,
    // so the binds below serve either.
    if (smsid >= 0)
        insert.bind(1, smsid);
    insert.bind(2, mobile);
    insert.bind(3, content);
    insert.bind(4, sendtimes);
    insert.bind(5, billstate);
    // The returning clause makes the insert yield one row with the smsid, so success shows here as
    // SQLITE_ROW, not SQLITE_DONE.
    if (insert.step() != SQLITE_ROW) {
        warn(what, db->errorMessage());
        return -1;
    }
    const int id = insert.value(0).toInt();
    // Runs the statement to its end, which is where SQLite commits outside an explicit
    // transaction; an error at that point is still reported as -1. The id is read before, while
    // the row is current.
    if (insert.step() != SQLITE_DONE) {
        warn(what, db->errorMessage());
        return -1;
    }
    return id;
}

// An empty list stands for an empty queue as well as for a failure; only the log line tells them
// apart.
QList<QueueRow> ErpStandin::queue(const QString& accountDb) const
{
    QList<QueueRow> rows;
    const QString existing = m_state->existingDatabase(accountDb);
    QString error;
    auto db = existing.isEmpty() ? nullptr : SqliteDb::open(m_state->databasePath(existing), false, &error);
    if (!db) {
        // The error is still empty when the name was not found, because then open() was not
        // called; the text for the log is chosen by that.
        warn(QStringLiteral("reading the queue of %1").arg(accountDb),
             error.isEmpty() ? QStringLiteral("no such database") : error);
        return rows;
    }
    SqliteStatement query;
    if (!query.prepare(
            db->handle(),
            QStringLiteral("select smsid, mobile, content, billstate, sendtimes from oa_sms order by smsid"))) {
        warn(QStringLiteral("reading the queue of %1").arg(accountDb), db->errorMessage());
        return rows;
    }
    while (query.step() == SQLITE_ROW) {
        rows.append({query.value(0).toInt(), query.value(1).toString(), query.value(2).toString(),
                     query.value(3).toInt(), query.value(4).toInt()});
    }
    return rows;
}

QList<ProcedureCall> ErpStandin::procedureCalls(const QString& accountDb) const
{
    const QString existing = m_state->existingDatabase(accountDb);
    QString error;
    auto db = existing.isEmpty() ? nullptr : SqliteDb::open(m_state->databasePath(existing), false, &error);
    if (!db) {
        warn(QStringLiteral("reading the calls of %1").arg(accountDb),
             error.isEmpty() ? QStringLiteral("no such database") : error);
        return {};
    }
    return schema::calls(*db, QString::fromLatin1(schema::kProcedureName));
}

// For an unknown name nothing is opened and the reason stays empty, which the failure branch turns
// into "no database". The caller's error string is written only on failure, so it keeps its old
// content on success.
bool ErpStandin::exec(const QString& database, const QString& sql, QString* error)
{
    QString why;
    const QString existing = m_state->existingDatabase(database);
    auto db = existing.isEmpty() ? nullptr : SqliteDb::open(m_state->databasePath(existing), false, &why);
    const bool ok = db && db->exec(translateToSqlite(sql), &why);
    if (!ok) {
        if (why.isEmpty())
            why = QStringLiteral("no database %1").arg(database);
        warn(QStringLiteral("running SQL on %1").arg(database), why);
        if (error)
            *error = why;
    }
    return ok;
}

void ErpStandin::setRejectLogins(bool on)
{
    m_state->rejectLogins = on;
}

void ErpStandin::setCloseAfterLogin(bool on)
{
    m_state->closeAfterLogin = on;
}

void ErpStandin::setDelayMs(int ms)
{
    m_state->delayMs = ms;
}

void ErpStandin::setProcedureFails(const QString& accountDb, bool on)
{
    m_state->setProcedureFails(accountDb, on);
}

void ErpStandin::setFrozen(bool on)
{
    m_state->setFrozen(on);
}

void ErpStandin::setRequestsFrozen(bool on)
{
    m_state->setRequestsFrozen(on);
}

int ErpStandin::heldRequests() const
{
    return m_state->heldRequests();
}

// The name is first turned into the one existingDatabase() gives, and the locks are looked up
// under that. The result counts the entries in the holders list, one for each grant.
int ErpStandin::appLockGrants(const QString& database, const QString& resource) const
{
    return static_cast<int>(m_state->appLocks.holders(m_state->existingDatabase(database), resource).size());
}

int ErpStandin::loginCount() const
{
    return m_state->loginCount.load();
}

} // namespace muhe::standin
