#include "headless/setupcheck.h"

#include "app/appcontext.h"
#include "app/formats.h"
#include "data/accountdiscovery.h"
#include "data/connectionregistry.h"
#include "data/databaseerror.h"
#include "data/dbconfigstore.h"
#include "data/erplogintest.h"
#include "data/secretredaction.h"
#include "data/servername.h"
#include "data/sqlservertlsprobe.h"
#include "dispatch/gatewayexchange.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <chrono>
#include <optional>

namespace muhe {

namespace {

// The queue worker's condition for a row that is still to be sent.
constexpr auto kPendingCountQuery = "select count(*) from oa_sms where billstate=0 and sendtimes<4";
// The gateway client's own time limits.
constexpr std::chrono::milliseconds kGatewayConnectTimeout{3000};
constexpr std::chrono::milliseconds kGatewayResponseTimeout{10000};

class CheckLines {
public:
    explicit CheckLines(std::FILE* out)
        : m_out(out)
    {}

    void passed(const QString& step, const QString& detail) { print(QStringLiteral("成功"), step, detail); }
    void failed(const QString& step, const QString& reason)
    {
        ++m_failures;
        print(QStringLiteral("失败"), step, reason);
    }
    void report(bool ok, const QString& step, const QString& text) { ok ? passed(step, text) : failed(step, text); }
    int exitStatus() const { return m_failures == 0 ? 0 : 1; }

private:
    void print(const QString& verdict, const QString& step, const QString& text)
    {
        const QByteArray line =
            (verdict + QLatin1Char(' ') + step + QStringLiteral("：") + visibleControlCharacters(text)).toUtf8() + '\n';
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), m_out);
        std::fflush(m_out);
    }

    std::FILE* m_out;
    int m_failures = 0;
};

QString encryptionText(const TlsProbeReport& report, const ErpEncryption& encryption)
{
    using Encryption = TlsProbeReport::Encryption;
    QString text;
    switch (report.encryption) {
    case Encryption::None:
        // Said plainly: under request a server without encryption gets every account set's
        // password (xt_sysinfo's answer) in clear.
        return encryption.mode == ErpEncryption::Mode::Off
                   ? QStringLiteral("未加密（[Erp] Encrypt=off）：登录密码、账套的密码和短信内容都以明文传送")
                   : QStringLiteral(
                         "未加密（服务器不提供加密）：登录密码、账套的密码（xt_sysinfo 的 srvpwd）和短信内容都以"
                         "明文传送；建议为 SQL Server 配置证书并设 [Erp] Encrypt=require");
    case Encryption::LoginOnly:
        text =
            QStringLiteral("只加密登录（服务器只肯加密登录）：账套的密码（xt_sysinfo 的 srvpwd）和短信内容以明文传送；"
                           "建议设 [Erp] Encrypt=require");
        break;
    case Encryption::Full:
        text = QStringLiteral("全部加密");
        break;
    case Encryption::Unknown:
    case Encryption::Refused:
        return report.problem;
    }
    if (!report.tlsVersion.isEmpty())
        text += QStringLiteral("（%1%2）")
                    .arg(report.tlsVersion,
                         report.weakTls ? QStringLiteral("，弱加密：请为 SQL Server 安装 TLS 1.2 更新") : QString());
    if (report.sha256Fingerprint.isEmpty())
        return report.problem.isEmpty() ? text : text + QStringLiteral("；") + report.problem;
    text += QStringLiteral("；证书 %1，颁发者 %2，有效期至 %3，SHA-256 指纹 %4；")
                .arg(report.subject, report.issuer, report.notAfter, report.sha256Fingerprint);
    if (encryption.mode != ErpEncryption::Mode::Require)
        return text + QStringLiteral("未校验（[Erp] Encrypt=%1 不校验证书）").arg(encryption.modeName());
    if (!report.verified)
        return text + report.problem;
    return text + (encryption.trustedCertificate.isEmpty()
                       ? QStringLiteral("已校验（系统信任的证书颁发机构，主机名相符）")
                       : QStringLiteral("已校验（%1，主机名相符）").arg(encryption.trustedCertificate));
}

void checkEncryption(CheckLines& lines, const ErpLogin& login, const ErpEncryption& encryption, int timeoutSeconds,
                     const QMap<QString, QString>& aliases)
{
    const QString step = QStringLiteral("连接加密");
    ConnectionDefinition definition;
    definition.parameters << QStringLiteral("Server=") + login.server;
    definition.address = applyServerAlias(login.server, aliases);
    const TlsProbeReport report =
        probeSqlServerTls(serverAddress(definition), encryption, std::chrono::seconds(timeoutSeconds));
    lines.report(report.problem.isEmpty(), step, encryptionText(report, encryption));
}

int pendingRows(ConnectionRegistry& registry, const QString& definitionName)
{
    PooledConnection connection = registry.connect(definitionName);
    QSqlQuery query(connection.database());
    query.setForwardOnly(true);
    if (!query.exec(QString::fromLatin1(kPendingCountQuery)) || !query.next())
        throw DatabaseError(query.lastError());
    return query.value(0).toInt();
}

void checkAccountSets(CheckLines& lines, ConnectionRegistry& registry, AppContext& context, const ErpLogin& login)
{
    const QString& password = login.password;
    const AccountDiscovery found = discoverAccountSets(login, context);
    registry.registerDefinitions(found);
    if (found.failure) {
        lines.failed(QStringLiteral("发现账套"), withoutSecret(*found.failure, password));
        return;
    }
    const AccountSets& sets = found.sets;
    lines.passed(QStringLiteral("发现账套"), QStringLiteral("%1 个").arg(sets.ids.size()));
    for (qsizetype i = 0; i < sets.ids.size(); ++i) {
        const QString step = QStringLiteral("账套 %1（sysinfoid %2）").arg(sets.names.value(i)).arg(sets.ids[i]);
        try {
            const int pending = pendingRows(registry, accountDefinitionName(context, sets.ids[i]));
            lines.passed(step, QStringLiteral("待发送 %1 条").arg(pending));
        } catch (const DatabaseError& error) {
            lines.failed(step, withoutSecret(error.message(), password));
        }
    }
}

void checkGateway(CheckLines& lines, AppContext& context, const GatewaySettings& settings)
{
    const QString step = QStringLiteral("短信网关余额");
    if (!settings.complete()) {
        lines.failed(step, QStringLiteral("请配置短信网关！"));
        return;
    }
    publishGatewaySettings(context, settings);
    const GatewayVerdict verdict = exchangeWithGateway(context, GatewayAction::Balance, QString(), QString(),
                                                       kGatewayConnectTimeout, kGatewayResponseTimeout);
    if (verdict.outcome == GatewayVerdict::Outcome::Success) {
        lines.passed(step, verdict.countText);
        return;
    }
    const QString reason = verdict.problem.isEmpty() ? verdict.stateText : verdict.problem;
    lines.failed(step, withoutSecret(reason, settings.password));
}

} // namespace

int runSetupCheck(AppContext& context, std::FILE* out)
{
    CheckLines lines(out);
    const QString configStep = QStringLiteral("读取配置");
    if (!QFile::exists(context.AppDir + QStringLiteral("/srvdbcfg.db"))) {
        lines.failed(configStep, QStringLiteral("短信助理数据库配置文件丢失！（%1）").arg(context.AppDir));
        return lines.exitStatus();
    }
    ConnectionRegistry registry(context);
    std::optional<ErpLogin> login;
    GatewaySettings gateway;
    try {
        DbConfigStore store(registry, context.LocalCfgDefName);
        login = store.readErpLogin();
        gateway = store.readGatewaySettings();
    } catch (const DatabaseError& error) {
        lines.failed(configStep, error.message());
    }
    const ErpEncryption encryption = ErpEncryption::of(context);
    if (login) {
        QString settings = QStringLiteral("[Erp] Encrypt=") + encryption.modeName();
        if (!encryption.trustedCertificate.isEmpty())
            settings += QStringLiteral("，TrustedCertificate=") + encryption.trustedCertificate;
        lines.passed(configStep, QStringLiteral("%1（%2）").arg(context.AppDir, settings));

        const QString failure =
            testErpLogin(*login, context.ErpLoginTimeout, encryption, QString(), context.ServerAliases);
        QString server = login->server;
        if (const QString alias = applyServerAlias(login->server, context.ServerAliases); alias != server.trimmed())
            server += QStringLiteral("（[ServerAliases]：%1）").arg(alias);
        const QString where = QStringLiteral("%1 数据库 %2，用户 %3").arg(server, login->database, login->user);
        lines.report(failure.isEmpty(), QStringLiteral("登录ERP数据库"),
                     failure.isEmpty() ? where : where + QStringLiteral("：") + failure);
        checkEncryption(lines, *login, encryption, context.ErpLoginTimeout, context.ServerAliases);
        if (failure.isEmpty()) {
            publishErpLogin(context, *login);
            checkAccountSets(lines, registry, context, *login);
        }
    } else if (lines.exitStatus() == 0) {
        lines.failed(configStep, QStringLiteral("DBConfig 中没有 ERP 数据库的登录"));
    }
    checkGateway(lines, context, gateway);
    registry.closeThreadConnections();
    registry.close();
    return lines.exitStatus();
}

} // namespace muhe
