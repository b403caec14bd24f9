/*
 * Tries out an ERP login by opening a throwaway Qt database connection and turning the result into
 * text for the user. The login becomes a ConnectionDefinition, then an ODBC connection string,
 * then a connection with a name of its own that is removed again before the function returns.
 * Driver errors go through connectionFailureMessage, and an empty text means that the connection
 * opened.
 */
#include "data/erplogintest.h"

#include "data/connectiondefinition.h"
#include "data/databaseerror.h"
#include "data/secretredaction.h"
#include "odbc/erpodbcdriver.h"

#include <QSqlDatabase>
#include <QSqlError>

#include <atomic>

namespace muhe {

QString connectionFailureMessage(const QString& driverError)
{
    if (driverError.contains(QStringLiteral("登录失败")))
        return QStringLiteral("数据库登陆密码错误，请重新输入！");
    return QStringLiteral("连接数据库失败！详细信息：") + driverError;
}

QString testErpLogin(const ErpLogin& login, int loginTimeoutSeconds)
{
    if (login.database.isEmpty())
        return QStringLiteral("连接数据库失败！");

    // The parameters are Key=value texts; odbcConnectionString turns them into the string for the
    // driver and may throw DatabaseError, which ends the test with a message instead of reaching
    // the caller.
    ConnectionDefinition definition;
    definition.driverId = QStringLiteral("MSSQL");
    definition.kind = static_cast<int>(ConnectionKind::Server);
    definition.parameters = QStringList{QStringLiteral("DriverID=MSSQL"),
                                        QStringLiteral("Server=") + login.server,
                                        QStringLiteral("Database=") + login.database,
                                        QStringLiteral("User_Name=") + login.user,
                                        QStringLiteral("Password=") + login.password,
                                        QStringLiteral("CharacterSet=UTF8")};

    QString connectionString;
    try {
        connectionString = odbcConnectionString(definition);
    } catch (const DatabaseError& error) {
        return connectionFailureMessage(error.message());
    }

    // Qt replaces a connection when its name is added again, so each test takes the next number
    // (muhe-login-test-1, then -2); the atomic counter keeps tests on different threads apart.
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("muhe-login-test-") + QString::number(++counter);
    QString outcome;
    {
        ErpOdbcDriver::registerDriver();
        QSqlDatabase db = QSqlDatabase::addDatabase(QString::fromLatin1(ErpOdbcDriver::kName), name);
        db.setDatabaseName(connectionString);
        db.setConnectOptions(ErpOdbcDriver::connectOptions(loginTimeoutSeconds, ErpOdbcDriver::kDefaultQueryTimeout));
        if (!db.open())
            outcome = connectionFailureMessage(DatabaseError(db.lastError()).message());
        db.close();
    }
    // Must stay outside the block above: Qt expects no QSqlDatabase object to refer to a
    // connection when it is removed.
    QSqlDatabase::removeDatabase(name);
    // A driver may quote the connection string it was given.
    return withoutSecret(outcome, login.password);
}

} // namespace muhe
