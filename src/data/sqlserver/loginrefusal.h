#pragma once

#include <QString>

namespace muhe {

class DatabaseError;

// Why SQL Server refused a login, if it did.
enum class LoginRefusal {
    None,            // not a refused login (an unreachable server, a driver error, ...)
    WrongLogin,      // error 18456: a wrong password or a login name the server does not know
    DatabaseMissing, // error 4060: the database the login asked for does not exist or cannot be opened
};

// The refusal a failed connection attempt reports. The server's error numbers decide, whatever
// language it words its messages in: 4060 first (SQL Server adds 18456 after it), then 18456. An
// error without either number counts as a wrong login when its text says 登录失败.
LoginRefusal loginRefusal(const DatabaseError& error);

} // namespace muhe
