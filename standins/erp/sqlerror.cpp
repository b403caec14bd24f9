/*
 * Turns the last failure on a SQLite connection into the error number a SQL Server client expects.
 * The extended result code is tried first, then the primary code, and last the wording of the
 * message; a fault that matches none of them keeps the default number 50000.
 */
#include "sqlerror.h"

#include <sqlite3.h>

namespace muhe::standin {

SqlError SqlError::fromSqlite(sqlite3* db)
{
    SqlError error;
    error.message = QString::fromUtf8(sqlite3_errmsg(db));
    const int code = sqlite3_extended_errcode(db);
    switch (code) {
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_UNIQUE:
        error.number = 2627;
        return error;
    case SQLITE_CONSTRAINT_NOTNULL:
        error.number = 515;
        return error;
    case SQLITE_CONSTRAINT_FOREIGNKEY:
    case SQLITE_CONSTRAINT_CHECK:
        error.number = 547;
        return error;
    default:
        break;
    }
    // The low byte of an extended code is its primary code: 517 (SQLITE_BUSY_SNAPSHOT) gives 5,
    // SQLITE_BUSY.
    switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        error.number = 1222; // lock request time-out
        return error;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        error.number = 229; // permission denied
        return error;
    default:
        break;
    }
    // SQLite has no separate codes for these faults, so the message text must tell them apart.
    if (error.message.startsWith(u"no such table"))
        error.number = 208;
    else if (error.message.startsWith(u"no such column"))
        error.number = 207;
    else if (error.message.startsWith(u"no such function"))
        error.number = 195;
    else if (error.message.contains(u"syntax error") || error.message.startsWith(u"incomplete input"))
        error = syntax(error.message);
    else if (error.message.contains(u"already exists"))
        error.number = 2714;
    return error;
}

} // namespace muhe::standin
