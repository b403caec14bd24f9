/*
 * Checks the set-up of an application folder step by step and prints a verdict line for what it
 * finds. runSetupCheck goes from config.ini and the stored login through the ERP, its encryption
 * and its account sets to the gateway's balance. Unreadable settings, a missing srvdbcfg.db or a
 * data module that cannot be created end the run at once; after other failures the steps that do
 * not depend on them still run. CheckLines prints the verdicts and counts the failures, from which
 * the exit status comes.
 */
#include "headless/setupcheck.h"

#include "app/appcontext.h"
#include "app/appfolder.h"
#include "app/formats.h"
#include "data/config/dbconfigstore.h"
#include "data/connections/connectionregistry.h"
#include "data/connections/databaseerror.h"
#include "data/connections/datamodule.h"
#include "data/connections/secretredaction.h"
#include "data/erp/erplogintest.h"
#include "data/sqlserver/servername.h"
#include "data/sqlserver/sqlservertlsprobe.h"
#include "dispatch/gatewayclient.h"
#include "dispatch/gatewayexchange.h"
#include "headless/pendingrows.h"

#include <QFile>

#include <chrono>
#include <optional>

namespace muhe {

namespace {

// Only failed() raises the count, directly or through report(). A warning is printed but leaves
// the exit status at 0.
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
    void warned(const QString& step, const QString& text) { print(QStringLiteral("警告"), step, text); }
    void report(bool ok, const QString& step, const QString& text) { ok ? passed(step, text) : failed(step, text); }
    int failures() const { return m_failures; }
    int exitStatus() const { return m_failures == 0 ? 0 : 1; }

private:
    void print(const QString& verdict, const QString& step, const QString& text)
    {
        // The detail may hold text from a server or a driver; its control characters are made
        // visible so that a line feed in it does not look like the next step's line.
        const QByteArray line =
            (verdict + QLatin1Char(' ') + step + QStringLiteral("：") + visibleControlCharacters(text)).toUtf8() + '\n';
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), m_out);
        // Flushed line by line, so finished steps show while a later one still waits for a server,
        // also when the output goes to a pipe.
        std::fflush(m_out);
    }

    std::FILE* m_out;
    int m_failures = 0;
};

// Only words the result; whether the step passed is decided by the caller from report.problem.
// None, Unknown and Refused return at once, while LoginOnly and Full go on to add the TLS version
// and the certificate.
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
    // Without a fingerprint there is no certificate to describe, so the text ends here, with the
    // problem added if there is one.
    if (report.sha256Fingerprint.isEmpty())
        return report.problem.isEmpty() ? text : text + QStringLiteral("；") + report.problem;
    // The four values are put in by a single arg() call, so a "%2" inside a certificate's subject
    // stays as it is and is not taken for a placeholder.
    text += QStringLiteral("；证书 %1，颁发者 %2，有效期至 %3，SHA-256 指纹 %4；")
                .arg(report.subject, report.issuer, report.notAfter, report.sha256Fingerprint);
    // The certificate is shown in every mode but counts as verified only under Require; elsewhere
    // the text says that it was not checked.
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
    // The alias changes only the address; the Server parameter keeps the name as it is stored.
    definition.address = applyServerAlias(login.server, aliases);
    const TlsProbeReport report =
        probeSqlServerTls(serverAddress(definition), encryption, std::chrono::seconds(timeoutSeconds));
    // Only a reported problem fails the step. An unencrypted or login-only connection without one
    // passes, and its text carries the warning.
    lines.report(report.problem.isEmpty(), step, encryptionText(report, encryption));
}

void checkAccountSets(CheckLines& lines, ConnectionRegistry& registry, AppContext& context, const ErpLogin& login)
{
    const QString step = QStringLiteral("发现账套");
    const PendingRows counted = countPendingRows(registry, context, login);
    // `failure` concerns the search for account sets as a whole and ends the step. An error of a
    // single set stands in that set and fails only its own line below.
    if (counted.failure) {
        lines.failed(step, *counted.failure);
        return;
    }
    // A service without account sets has nothing to send: a set-up that is not done.
    if (counted.sets.isEmpty()) {
        lines.failed(step, QStringLiteral("0 个（xt_sysinfo 中没有 useflag=0 且 hideflag=0 的账套）"));
        return;
    }
    lines.passed(step, QStringLiteral("%1 个").arg(counted.sets.size()));
    for (const PendingRows::AccountSet& set : counted.sets) {
        const QString setStep = QStringLiteral("账套 %1（sysinfoid %2）").arg(set.name).arg(set.id);
        // Tests whether there is a count, not its size: 0 pending rows passes as 待发送 0 条, and only
        // a set that could not be counted fails.
        lines.report(set.pending.has_value(), setStep,
                     set.pending ? QStringLiteral("待发送 %1 条").arg(*set.pending) : set.error);
    }
}

void checkGateway(CheckLines& lines, AppContext& context, const GatewaySettings& settings)
{
    const QString step = QStringLiteral("短信网关余额");
    // Incomplete settings fail without any exchange. This is also where empty settings end up when
    // the store could not be read.
    if (!settings.complete()) {
        lines.failed(step, QStringLiteral("请配置短信网关！"));
        return;
    }
    // The exchange is handed no settings of its own, only the context, so they have to be
    // published there first.
    publishGatewaySettings(context, settings);
    const GatewayVerdict verdict = exchangeWithGateway(context, GatewayAction::Balance, QString(), QString(),
                                                       GatewayClient::kConnectTimeout, GatewayClient::kResponseTimeout);
    if (verdict.outcome == GatewayVerdict::Outcome::Success) {
        lines.passed(step, verdict.countText);
        return;
    }
    // A problem of the exchange itself goes before the state text of an answer. Either may quote
    // what was sent, so the password is taken out before printing.
    const QString reason = verdict.problem.isEmpty() ? verdict.stateText : verdict.problem;
    lines.failed(step, withoutSecret(reason, settings.password));
}

} // namespace

int runSetupCheck(AppContext& context, const SettingsReport& settings, std::FILE* out)
{
    CheckLines lines(out);
    const QString configStep = QStringLiteral("读取配置");
    // Without its settings nothing can be checked as the service would do it: a login under
    // defaults might go out unencrypted where config.ini requires encryption.
    if (!settings.readError.isEmpty()) {
        lines.failed(configStep, settings.readError);
        return lines.exitStatus();
    }
    if (!QFile::exists(context.AppDir + QStringLiteral("/srvdbcfg.db"))) {
        lines.failed(configStep, QStringLiteral("短信助理数据库配置文件丢失！（%1）").arg(context.AppDir));
        return lines.exitStatus();
    }
    const QString openFolder = appFolderOpenToOthers(context.AppDir);
    if (!openFolder.isEmpty())
        lines.failed(QStringLiteral("程序目录"), openFolder);
    // Taken after the folder check, so that a failure there does not count against this step. With
    // an open folder and a good config.ini it is 1 here and still 1 below: the step prints 成功
    // while the exit status is 1.
    const int failuresBefore = lines.failures();
    for (const SettingProblem& problem : settings.problems) {
        // An invalid value fails the step; other kinds only warn, and the step can still pass.
        if (problem.kind == SettingProblem::Kind::Invalid)
            lines.failed(configStep, QStringLiteral("config.ini ") + problem.text);
        else
            lines.warned(configStep, QStringLiteral("config.ini ") + problem.text);
    }

    DataModule dataModule(context);
    if (const QString error = dataModule.create(); !error.isEmpty()) {
        lines.failed(configStep, error);
        return lines.exitStatus();
    }
    ConnectionRegistry& registry = dataModule.registry();
    std::optional<ErpLogin> login;
    GatewaySettings gateway;
    // Tells "no login in the table" from "the table could not be read", so that a read error does
    // not add a second line about a missing login.
    bool stored = true;
    try {
        DbConfigStore store(registry, context.LocalCfgDefName);
        // The login is read first: if the gateway settings then throw, it is already there and the
        // ERP is still checked, while `gateway` keeps its defaults.
        login = store.readErpLogin();
        gateway = store.readGatewaySettings();
    } catch (const DatabaseError& error) {
        stored = false;
        lines.failed(configStep, error.message());
    }
    if (!login && stored)
        lines.failed(configStep, QStringLiteral("DBConfig 中没有 ERP 数据库的登录"));
    // One verdict for the step: 成功 only when none of its lines failed.
    if (lines.failures() == failuresBefore) {
        const ErpEncryption encryption = ErpEncryption::of(context);
        QString shown = QStringLiteral("[Erp] Encrypt=") + encryption.modeName();
        if (!encryption.trustedCertificate.isEmpty())
            shown += QStringLiteral("，TrustedCertificate=") + encryption.trustedCertificate;
        lines.passed(configStep, QStringLiteral("%1（%2）").arg(context.AppDir, shown));
    }

    if (login) {
        const ErpEncryption encryption = ErpEncryption::of(context);
        const QString failure =
            testErpLogin(*login, context.ErpLoginTimeout, encryption, QString(), context.ServerAliases);
        QString server = login->server;
        // Compared with the trimmed name, so that spaces around the stored server name are not
        // shown as an alias.
        if (const QString alias = applyServerAlias(login->server, context.ServerAliases); alias != server.trimmed())
            server += QStringLiteral("（[ServerAliases]：%1）").arg(alias);
        const QString where = QStringLiteral("%1 数据库 %2，用户 %3").arg(server, login->database, login->user);
        lines.report(failure.isEmpty(), QStringLiteral("登录ERP数据库"),
                     failure.isEmpty() ? where : where + QStringLiteral("：") + failure);
        // Runs after a failed login too, since the probe is given only the address and the
        // encryption settings, no user or password. It can show a TLS problem behind that failure.
        checkEncryption(lines, *login, encryption, context.ErpLoginTimeout, context.ServerAliases);
        if (failure.isEmpty()) {
            // Only a login that worked is published to the context, and before the account sets
            // are counted, as that step is handed both.
            publishErpLogin(context, *login);
            checkAccountSets(lines, registry, context, *login);
        }
    }
    // Does not depend on the ERP, so it runs whatever the steps above gave.
    checkGateway(lines, context, gateway);
    // The store went out of scope with its try block, so it no longer uses the registry. This
    // thread's connections go first, then the registry itself, while dataModule, which hands it
    // out, is still alive.
    registry.closeThreadConnections();
    registry.close();
    return lines.exitStatus();
}

} // namespace muhe
