/*
 * Sorts a failed connection's error by the server's error numbers, then by its text.
 */
#include "data/sqlserver/loginrefusal.h"

#include "data/connections/databaseerror.h"

namespace muhe {

namespace {
constexpr int kWrongLogin = 18456;
constexpr int kDatabaseMissing = 4060;
} // namespace

LoginRefusal loginRefusal(const DatabaseError& error)
{
    // Errors 4060 and 18456 together give DatabaseMissing; with the tests swapped they would read
    // as a wrong password.
    if (error.nativeErrors().contains(kDatabaseMissing))
        return LoginRefusal::DatabaseMissing;
    if (error.nativeErrors().contains(kWrongLogin))
        return LoginRefusal::WrongLogin;
    if (error.message().contains(QStringLiteral("登录失败")))
        return LoginRefusal::WrongLogin;
    return LoginRefusal::None;
}

} // namespace muhe
