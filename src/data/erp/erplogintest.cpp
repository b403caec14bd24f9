/*
 * Tests an ERP login by opening a real connection and dropping it at once, then turns a failure
 * into the text shown to the user. The password is masked in the driver's words before they are
 * classified, logged or returned. When encryption is required and the login itself was not
 * refused, a second look at the server may supply a better explanation than the driver's.
 */
#include "data/erp/erplogintest.h"

#include "app/dailylog.h"
#include "data/connections/connectiondefinition.h"
#include "data/connections/databaseerror.h"
#include "data/connections/ownconnection.h"
#include "data/connections/secretredaction.h"
#include "data/sqlserver/loginrefusal.h"
#include "data/sqlserver/servername.h"
#include "data/sqlserver/sqlservertlsprobe.h"
#include "odbc/erpodbcdriver.h"

#include <algorithm>

namespace muhe {

namespace {

// Why an encrypted connection failed, when the server's encryption is the reason; else empty.
// A server that answers at all answers a PRELOGIN at once: a short bound keeps an unreachable
// one from doubling the wait.
QString encryptionProblem(const ConnectionDefinition& definition, const ErpEncryption& encryption,
                          int loginTimeoutSeconds)
{
    // A login time-out of 15 seconds gives the probe 5, one of 3 seconds gives it 3.
    const auto bound = std::min(std::chrono::seconds(loginTimeoutSeconds), std::chrono::seconds(5));
    const TlsProbeReport report = probeSqlServerTls(serverAddress(definition), encryption, bound);
    // When the probe could not tell the server's encryption, its text is withheld and the caller
    // falls back to the driver's message.
    return report.encryption == TlsProbeReport::Encryption::Unknown ? QString() : report.problem;
}

QString detailMessage(const QString& detail)
{
    return QStringLiteral("连接数据库失败！详细信息：") + detail;
}

} // namespace

QString connectionFailureMessage(const DatabaseError& error)
{
    // Only a wrong login gets the fixed sentence; other refusals keep the server's own words.
    if (loginRefusal(error) == LoginRefusal::WrongLogin)
        return QStringLiteral("数据库登陆密码错误，请重新输入！");
    return detailMessage(error.message());
}

QString testErpLogin(const ErpLogin& login, int loginTimeoutSeconds, const ErpEncryption& encryption,
                     const QString& errorLogDir, const QMap<QString, QString>& serverAliases, LoginRefusal* refusal)
{
    // Set before the first return, so the caller's variable is defined on every normal return.
    if (refusal)
        *refusal = LoginRefusal::None;
    // Checked before anything is contacted, so this case costs no wait and leaves the refusal at
    // None.
    if (login.database.isEmpty())
        return QStringLiteral("连接数据库失败！");

    ConnectionDefinition definition;
    definition.driverId = QStringLiteral("MSSQL");
    definition.kind = ConnectionKind::Server;
    definition.parameters = QStringList{QStringLiteral("DriverID=MSSQL"),
                                        QStringLiteral("Server=") + login.server,
                                        QStringLiteral("Database=") + login.database,
                                        QStringLiteral("User_Name=") + login.user,
                                        QStringLiteral("Password=") + login.password,
                                        QStringLiteral("CharacterSet=UTF8")};
    // The parameters keep the server name as typed; the alias affects only the address.
    definition.address = applyServerAlias(login.server, serverAliases);

    // Carries the error out of the handler, so the probe and the logging below run after the
    // failed connection is gone.
    std::optional<DatabaseError> failure;
    try {
        // The driver must be known to Qt before the connection is made, since Qt finds it by name.
        ErpOdbcDriver::registerDriver();
        // Constructing the object is the whole test: it throws when the connection cannot be
        // opened, and the return below closes it. Exceptions other than DatabaseError pass through
        // to the caller.
        const OwnConnection connection(
            definition, ErpOdbcDriver::connectOptions(loginTimeoutSeconds, ErpOdbcDriver::kDefaultQueryTimeout),
            encryption);
        return QString();
    } catch (const DatabaseError& error) {
        // A driver may quote the connection string it was given.
        failure.emplace(withoutSecret(error.message(), login.password), error.nativeErrors());
    }
    if (refusal)
        *refusal = loginRefusal(*failure);
    // A refused login means that the server was reached and answered, so the probe is skipped and
    // the refusal is reported.
    if (encryption.mode == ErpEncryption::Mode::Require && loginRefusal(*failure) == LoginRefusal::None) {
        const QString problem = encryptionProblem(definition, encryption, loginTimeoutSeconds);
        if (!problem.isEmpty()) {
            // The probe's finding goes first and the driver's text follows it, so neither is lost.
            // The same text is logged and returned.
            const QString outcome = detailMessage(problem + QLatin1Char(' ') + failure->message());
            if (!errorLogDir.isEmpty())
                WriteErrorLog(errorLogDir, -1, -1, QStringLiteral("Erp_Encrypt"), outcome);
            return outcome;
        }
    }
    return connectionFailureMessage(*failure);
}

} // namespace muhe
