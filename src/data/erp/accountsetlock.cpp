/*
 * Wraps SQL Server's application lock procedures, which report their result as a return code. The
 * lock belongs to the session, so take() and release() must be called on the same open connection
 * with the same resource name.
 */
#include "data/erp/accountsetlock.h"

#include "data/connections/databaseerror.h"
#include "data/erp/sqlplaceholders.h"

#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace muhe::AccountSetLock {

namespace {

constexpr auto kPrefix = "muhe-sms:";
// The prefix has 9 characters, so a folded database name of up to 246 is used as it is. A longer
// one becomes 64 hexadecimal digits, 73 characters with the prefix.
constexpr qsizetype kMaxResourceLength = 255;

// Runs the procedure through `callText`, its procedureCallText() for as many arguments, with the
// values bound, never spliced into the text, and returns the procedure's return code.
int callLockProcedure(QSqlDatabase& db, const QString& procedure, const QString& callText,
                      const QVariantList& arguments)
{
    QSqlQuery call(db);
    call.setForwardOnly(true);
    if (!call.prepare(callText))
        throw DatabaseError(call.lastError());
    // Position 0 is the return code, so the arguments start at 1. The initial 0 makes the output
    // value an integer.
    call.bindValue(0, 0, QSql::Out);
    for (qsizetype i = 0; i < arguments.size(); ++i)
        call.bindValue(static_cast<int>(i) + 1, arguments[i]);
    if (!call.exec())
        throw DatabaseError(call.lastError());
    bool ok = false;
    const int code = call.boundValue(0).toInt(&ok);
    // Without this check an unreadable code would become 0, which both callers take as success.
    if (!ok)
        throw DatabaseError(QStringLiteral("%1 returned no return code").arg(procedure));
    return code;
}

} // namespace

QString resourceName(const QString& database)
{
    const QString prefix = QString::fromLatin1(kPrefix);
    // Folded before measuring and hashing, so "ERP_A" and "erp_a" lead to the same lock in either
    // form.
    const QString folded = database.toCaseFolded();
    if (prefix.size() + folded.size() <= kMaxResourceLength)
        return prefix + folded;
    return prefix + QString::fromLatin1(QCryptographicHash::hash(folded.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool take(QSqlDatabase& db, const QString& resource)
{
    static const QString procedure = QStringLiteral("sp_getapplock");
    static const QString callText = procedureCallText(procedure, 4);
    // The last argument is the wait in milliseconds, 0 for none. Session ownership keeps the lock
    // across the end of a transaction.
    const int code = callLockProcedure(db, procedure, callText,
                                       {resource, QStringLiteral("Exclusive"), QStringLiteral("Session"), 0});
    // Both codes mean granted, 1 being a grant after a wait. SQL Server counts repeated grants to
    // one session, so each successful take() needs its own release().
    if (code == 0 || code == 1)
        return true;
    if (code == -1) // held by another session: with no wait, the time-out is at once
        return false;
    throw DatabaseError(QStringLiteral("sp_getapplock（[%1]）返回 %2").arg(resource).arg(code));
}

void release(QSqlDatabase& db, const QString& resource)
{
    static const QString procedure = QStringLiteral("sp_releaseapplock");
    static const QString callText = procedureCallText(procedure, 2);
    const int code = callLockProcedure(db, procedure, callText, {resource, QStringLiteral("Session")});
    // Here 0 is the only success; releasing a lock that the session does not hold ends in the
    // exception.
    if (code != 0)
        throw DatabaseError(QStringLiteral("sp_releaseapplock（[%1]）返回 %2").arg(resource).arg(code));
}

} // namespace muhe::AccountSetLock
