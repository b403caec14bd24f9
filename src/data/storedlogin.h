#pragma once

#include "data/loginrefusal.h"

#include <QString>

namespace muhe {

class AppContext;
class ConnectionRegistry;
class SingleInstance;

// The start-up checks both programs make before anything else: the single-instance rule (unless
// [Other] MoreSoft allows several), a configuration database in the folder, and no other process
// on the folder (unless MoreSoft). `titleLock` is named after the application title,
// `folderLock` is appFolderLockName() in the application folder. Returns the message for the
// user, or an empty text when the program may go on; the locks then stay held.
QString startupRefusal(const AppContext& context, SingleInstance& titleLock, SingleInstance& folderLock);

// The name of the application folder's lock file, without ".lock".
QString appFolderLockName();

// The connection test with the login stored in DBConfig. On success the login is published in
// the context (ErpLoginOk) and the registry rebuilt with the account sets; returns an empty text,
// else the message for the user, and then `refusal` (when given) tells whether the server refused
// the login itself.
QString connectStoredLogin(ConnectionRegistry& registry, AppContext& context, LoginRefusal* refusal = nullptr);

} // namespace muhe
