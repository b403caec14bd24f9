#pragma once

#include <QString>

namespace muhe {

class AppContext;
class ConnectionRegistry;
class SingleInstance;

// The start-up checks both programs make before anything else: the single-instance rule (unless
// [Other] MoreSoft allows several) and a configuration database in the folder. Returns the
// message for the user, or an empty text when the program may go on.
QString startupRefusal(const AppContext& context, SingleInstance& instance);

// The connection test with the login stored in DBConfig. On success the login is published in
// the context (ErpLoginOk) and the registry rebuilt with the account sets; returns an empty text,
// else the message for the user.
QString connectStoredLogin(ConnectionRegistry& registry, AppContext& context);

} // namespace muhe
