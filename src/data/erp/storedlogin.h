#pragma once

#include "data/sqlserver/loginrefusal.h"

#include <QString>

namespace muhe {

class AppContext;
class ConnectionRegistry;

// The connection test with the login stored in DBConfig. On success the login is published in
// the context (ErpLoginOk) and the registry rebuilt with the account sets; returns an empty text,
// else the message for the user, and then `refusal` (when given) tells whether the server refused
// the login itself.
QString connectStoredLogin(ConnectionRegistry& registry, AppContext& context, LoginRefusal* refusal = nullptr);

} // namespace muhe
