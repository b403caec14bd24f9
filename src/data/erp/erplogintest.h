#pragma once

#include "data/config/dbconfigstore.h"
#include "data/sqlserver/erpencryption.h"
#include "data/sqlserver/loginrefusal.h"

#include <QMap>
#include <QString>

namespace muhe {

class DatabaseError;

// The connection test of an ERP login: a direct SQL Server connection, not pooled, with SQL
// Server authentication, to the server the login names (through `serverAliases`, [ServerAliases]
// of config.ini, when one names it). Returns an empty text on success, otherwise the message for
// the user: 连接数据库失败！ without a database name, 数据库登陆密码错误，请重新输入！ when the
// server refuses the login name or password (loginRefusal()), else 连接数据库失败！详细信息： and the
// server's or driver's words (for a database that does not exist too). Connecting and logging in
// take at most `loginTimeoutSeconds`, a named instance's question to SQL Server Browser included.
// A connection that `encryption` requires to be encrypted and that fails is explained by a probe
// of the server (it does not encrypt, its certificate is refused and why); that explanation also
// goes to the error log of `errorLogDir`, when given. `refusal`, when given, tells whether and
// why the server refused the login (LoginRefusal::None on success and for other failures).
QString testErpLogin(const ErpLogin& login, int loginTimeoutSeconds = 15, const ErpEncryption& encryption = {},
                     const QString& errorLogDir = QString(), const QMap<QString, QString>& serverAliases = {},
                     LoginRefusal* refusal = nullptr);

// The user's message for a failed connection attempt.
QString connectionFailureMessage(const DatabaseError& error);

} // namespace muhe
