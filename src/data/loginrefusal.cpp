#include "data/loginrefusal.h"

namespace muhe {

LoginRefusal classifyLoginRefusal(const QString& driverText)
{
    // 4060 first: its Chinese text also holds 登录失败, and SQL Server follows it with an 18456.
    if (driverText.contains(QStringLiteral("无法打开登录所请求的数据库")) ||
        driverText.contains(QLatin1String("Cannot open database"), Qt::CaseInsensitive))
        return LoginRefusal::Database;
    if (driverText.contains(QStringLiteral("登录失败")) ||
        driverText.contains(QLatin1String("Login failed"), Qt::CaseInsensitive))
        return LoginRefusal::Credentials;
    return LoginRefusal::None;
}

} // namespace muhe
