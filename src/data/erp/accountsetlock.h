#pragma once

#include <QSqlDatabase>
#include <QString>

namespace muhe {

// The lock that lets only one instance at a time work on an account set's queue, when several
// instances serve one ERP: a SQL Server application lock owned by the session of the connection
// that took it, so that it ends with that session if the instance dies or the connection breaks.
namespace AccountSetLock {

// The lock's resource name for an account-set database. SQL Server compares resource names
// byte for byte while database names ignore case, so the name is case-folded; a name too long
// for the 255 characters of a resource is replaced by its hash.
QString resourceName(const QString& database);

// Takes the lock without waiting. False when another session holds it; throws DatabaseError
// when the call fails or answers with an error code.
bool take(QSqlDatabase& db, const QString& resource);

// Releases a lock this session took; throws DatabaseError when that fails.
void release(QSqlDatabase& db, const QString& resource);

} // namespace AccountSetLock

} // namespace muhe
