#pragma once

#include "data/dbconfigstore.h"
#include "data/erpencryption.h"
#include "data/loginrefusal.h"

#include <QString>

namespace muhe {

// The connection test of an ERP login: a direct SQL Server connection, not pooled, with SQL
// Server authentication. Returns an empty text on success, otherwise the message for the user:
// 连接数据库失败！ without a database name, 数据库登陆密码错误，请重新输入！ when the server
// rejects the login, else 连接数据库失败！详细信息： and the driver's text. Connecting and logging
// in take at most `loginTimeoutSeconds`. A connection that `encryption` requires to be encrypted
// and that fails is explained by a probe of the server (it does not encrypt, its certificate is
// refused and why); that explanation also goes to the error log of `errorLogDir`, when given.
// `refusal`, when given, tells whether the server refused the login itself (classifyLoginRefusal).
QString testErpLogin(const ErpLogin& login, int loginTimeoutSeconds = 15, const ErpEncryption& encryption = {},
                     const QString& errorLogDir = QString(), LoginRefusal* refusal = nullptr);

// The user's message for a failed connection attempt with the driver's error text.
QString connectionFailureMessage(const QString& driverError);

} // namespace muhe
