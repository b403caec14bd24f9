#pragma once

#include <QString>

namespace muhe {

// How SQL Server refused a login that reached it. A refusal does not go away by trying again:
// the service then exits with a status of its own that systemd does not restart, since a wrong
// password tried every few seconds locks the login where the server has a lockout policy.
enum class LoginRefusal {
    None,        // not refused: the server was not reached, or failed otherwise
    Credentials, // error 18456: the login is unknown or its password wrong
    Database,    // error 4060: the database named in the login cannot be opened (missing, no access)
};

// The refusal in the driver's text of a failed connection attempt, in Chinese or English.
LoginRefusal classifyLoginRefusal(const QString& driverText);

} // namespace muhe
