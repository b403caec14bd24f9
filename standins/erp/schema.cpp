/*
 * Creates the tables of the SQLite files and reads and writes the rows that describe procedures
 * and their calls. The system and account databases both start from createCatalog().
 * createAccountDatabase() stores the declaration of the procedure in sysobjects and syscolumns,
 * where procedureParameters() finds it again. recordCall() writes a call as one head row plus a
 * row per parameter, and calls() joins them back together, so the catalogue has to exist before
 * either is used.
 */
#include "schema.h"

#include "sqlitedb.h"
#include "sqlitestatement.h"

#include <QDateTime>

#include <sqlite3.h>

namespace muhe::standin::schema {

namespace {

// Object ids look like SQL Server's; only their stability matters.
constexpr qint64 kProcedureObjectId = 1013578649;
constexpr int kXtypeInt = 56;
constexpr int kXtypeNVarChar = 231;

struct Declared {
    const char* name;
    int characters; // 0 for int
    bool output;
};

// The order here is the declaration order: createAccountDatabase() numbers colid from it, and
// procedureParameters() sorts by colid.
constexpr Declared kMySmsParameters[] = {
    {"@iFlag", 0, false},       {"@iTbid", 0, false},    {"@strNo", 20, false},        {"@strContent", 500, false},
    {"@linkman", 50, false},    {"@billtype", 0, false}, {"@referbilltype", 0, false}, {"@referbillid", 0, false},
    {"@iOperatorid", 0, false}, {"@remark", 50, false},  {"@strMsg", 200, true},
};

} // namespace

// Can be run again on an existing file, whose tables and rows then stay as they are. The `value`
// column of standin_call_params has no type, so SQLite keeps a bound integer, text or blob as it
// is. autoincrement never reuses a callid, which makes its order the order of the calls.
bool createCatalog(SqliteDb& db, QString* error)
{
    return db.exec(
        QStringLiteral("create table if not exists sysobjects(id int primary key, name nvarchar(128) not null, "
                       "  xtype nvarchar(2) not null);"
                       "create table if not exists syscolumns(id int not null, name nvarchar(128) not null, "
                       "  colid int not null, xtype int not null, typename nvarchar(128) not null, "
                       "  length int not null, isoutparam int not null default 0);"
                       "create table if not exists standin_calls(callid integer primary key autoincrement, "
                       "  procname nvarchar(128) not null, calledat nvarchar(30) not null);"
                       "create table if not exists standin_call_params(callid int not null, ordinal int not null, "
                       "  name nvarchar(128) not null, value);"),
        error);
}

bool createSystemDatabase(SqliteDb& db, QString* error)
{
    return createCatalog(db, error) &&
           db.exec(QStringLiteral("create table if not exists xt_sysinfo(sysinfoid int, accountname nvarchar(100), "
                                  "  srvname nvarchar(100), databasename nvarchar(100), srvuser nvarchar(50), "
                                  "  srvpwd nvarchar(50), versionno nvarchar(20), useflag int default 0, "
                                  "  hideflag int default 0)"),
                   error);
}

// Rewrites the procedure's declaration on each run, so a file made with the other setting of
// withLoginFlag ends up with the current one. With the flag "@loginflag" takes colid 1 and
// "@iFlag" moves to 2, 12 parameters in all; without it there are 11. The rewrite is one
// transaction, so a failure leaves the old declaration whole.
bool createAccountDatabase(SqliteDb& db, bool withLoginFlag, QString* error)
{
    if (!createCatalog(db, error) ||
        !db.exec(QStringLiteral("create table if not exists oa_sms(smsid int primary key, mobile nvarchar(500), "
                                "  content nvarchar(500), billstate int default 0, sendtimes int default 0)"),
                 error))
        return false;

    if (!db.exec(QStringLiteral("begin"), error))
        return false;
    SqliteStatement clear;
    // syscolumns has no key, so without this delete a second run would list the parameters twice.
    // sysobjects has a primary key, and "insert or replace" is enough there.
    bool ok = clear.prepare(db.handle(), QStringLiteral("delete from syscolumns where id = ?1")) &&
              (clear.bind(1, qlonglong{kProcedureObjectId}), clear.step() == SQLITE_DONE);
    SqliteStatement object;
    ok = ok && object.prepare(db.handle(),
                              QStringLiteral("insert or replace into sysobjects(id, name, xtype) values(?1, ?2, 'P')"));
    if (ok) {
        object.bind(1, qlonglong{kProcedureObjectId});
        object.bind(2, QString::fromLatin1(kProcedureName));
        ok = object.step() == SQLITE_DONE;
    }
    SqliteStatement column;
    ok = ok && column.prepare(db.handle(), QStringLiteral("insert into syscolumns(id, name, colid, xtype, typename, "
                                                          "length, isoutparam) values(?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
    QList<Declared> parameters;
    if (withLoginFlag)
        parameters.append({"@loginflag", 0, false});
    for (const Declared& d : kMySmsParameters)
        parameters.append(d);
    int colid = 0;
    for (const Declared& d : parameters) {
        if (!ok)
            break;
        // SQLite refuses to bind to a statement that has been stepped and not reset.
        column.reset();
        column.bind(1, qlonglong{kProcedureObjectId});
        column.bind(2, QString::fromLatin1(d.name));
        column.bind(3, qlonglong{++colid});
        column.bind(4, qlonglong{d.characters ? kXtypeNVarChar : kXtypeInt});
        column.bind(5, d.characters ? QStringLiteral("nvarchar") : QStringLiteral("int"));
        // Lengths are in bytes, as in SQL Server's syscolumns: "@strContent" with 500 characters
        // is stored as 1000, an int as 4. procedureParameters() halves the number again.
        column.bind(6, qlonglong{d.characters ? d.characters * 2 : 4});
        column.bind(7, qlonglong{d.output ? 1 : 0});
        ok = column.step() == SQLITE_DONE;
    }
    if (!ok) {
        // The message is taken before the rollback, which runs SQL on the same connection and
        // could replace it.
        if (error)
            *error = db.errorMessage();
        db.exec(QStringLiteral("rollback"));
        return false;
    }
    return db.exec(QStringLiteral("commit"), error);
}

// The nocase key makes "SA" and "sa" the same login, so they can't both be stored. SQLite's nocase
// folds ASCII letters only.
bool createLoginTable(SqliteDb& db, QString* error)
{
    return db.exec(QStringLiteral("create table if not exists standin_logins(name nvarchar(128) primary key "
                                  "collate nocase, password nvarchar(128) not null)"),
                   error);
}

// A query that can't be prepared also gives an empty list, so callers can't tell it from an
// undeclared procedure. `optional` and `defaultValue` keep their defaults, as the catalogue
// doesn't hold them.
QList<ProcedureParameter> procedureParameters(SqliteDb& db, const QString& procedure)
{
    QList<ProcedureParameter> parameters;
    SqliteStatement query;
    if (!query.prepare(db.handle(),
                       QStringLiteral("select c.name, c.typename, c.length, c.isoutparam from syscolumns c "
                                      "join sysobjects o on o.id = c.id "
                                      "where o.name = ?1 collate nocase and o.xtype = 'P' order by c.colid")))
        return parameters;
    query.bind(1, procedure);
    while (query.step() == SQLITE_ROW) {
        ProcedureParameter p;
        p.name = query.value(0).toString();
        p.isInt = query.value(1).toString().compare(u"int", Qt::CaseInsensitive) == 0;
        p.maxCharacters = p.isInt ? 0 : query.value(2).toInt() / 2;
        p.output = query.value(3).toInt() != 0;
        parameters.append(p);
    }
    return parameters;
}

// Works inside the caller's transaction if one is open, and otherwise in one of its own, so that a
// call and its parameters are stored together or not at all. Inside the caller's transaction
// neither commit nor rollback happens here: after a failure the caller has to undo the partial
// rows, and a later rollback removes the log entry too.
bool recordCall(SqliteDb& db, const QString& procedure, const ProcedureCall& call, QString* error)
{
    const bool ownTransaction = !db.inTransaction();
    if (ownTransaction && !db.exec(QStringLiteral("begin immediate"), error))
        return false;
    SqliteStatement head;
    bool ok = head.prepare(db.handle(), QStringLiteral("insert into standin_calls(procname, calledat) values(?1, ?2)"));
    if (ok) {
        head.bind(1, procedure);
        head.bind(2, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
        ok = head.step() == SQLITE_DONE;
    }
    // Taken before the parameter inserts, which change the last rowid themselves. If the head
    // insert failed the number is stale, but `ok` then keeps it from being used.
    const qint64 callId = sqlite3_last_insert_rowid(db.handle());
    SqliteStatement parameter;
    ok = ok && parameter.prepare(db.handle(), QStringLiteral("insert into standin_call_params(callid, ordinal, name, "
                                                             "value) values(?1, ?2, ?3, ?4)"));
    for (qsizetype i = 0; ok && i < call.names.size(); ++i) {
        parameter.reset();
        parameter.bind(1, qlonglong{callId});
        parameter.bind(2, qlonglong{i + 1});
        parameter.bind(3, call.names[i]);
        // value(i) stores a null when there are fewer values than names.
        parameter.bind(4, call.values.value(i));
        ok = parameter.step() == SQLITE_DONE;
    }
    if (!ok) {
        if (error)
            *error = db.errorMessage();
        if (ownTransaction)
            db.exec(QStringLiteral("rollback"));
        return false;
    }
    return !ownTransaction || db.exec(QStringLiteral("commit"), error);
}

// The left join gives a call without parameters one row with a null name, so it still appears,
// with empty lists. Grouping compares each callid with the one before and therefore needs the
// "order by"; -1 is no callid, so the first row opens a call.
QList<ProcedureCall> calls(SqliteDb& db, const QString& procedure)
{
    QList<ProcedureCall> result;
    SqliteStatement query;
    if (!query.prepare(db.handle(),
                       QStringLiteral("select c.callid, p.name, p.value from standin_calls c "
                                      "left join standin_call_params p on p.callid = c.callid "
                                      "where c.procname = ?1 collate nocase order by c.callid, p.ordinal")))
        return result;
    query.bind(1, procedure);
    qlonglong current = -1;
    while (query.step() == SQLITE_ROW) {
        const qlonglong callId = query.value(0).toLongLong();
        if (callId != current) {
            result.append(ProcedureCall{});
            current = callId;
        }
        const QVariant name = query.value(1);
        if (!name.isNull()) {
            result.last().names.append(name.toString());
            result.last().values.append(query.value(2));
        }
    }
    return result;
}

} // namespace muhe::standin::schema
