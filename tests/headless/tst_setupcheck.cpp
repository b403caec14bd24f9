// muhe-sms-service --check, run as a process on a prepared folder against the stand-ins.

#include "appfixture.h"
#include "configuredstandins.h"
#include "erpstandin.h"
#include "gatewaystandin.h"
#include "loopbackport.h"
#include "ownloopbackaddress.h"
#include "serviceprocess.h"

#include <openssl/ssl.h>

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace muhe;
using muhe::test::AppFixture;
using muhe::test::LoopbackPort;

namespace {

const auto kPassword = QStringLiteral("Check#2026");
// Looked for in two places: behind the encryption step's failure in the row's expected lines, and
// inside the login line in check(), because with require the same cause fails both steps.
const auto kNotEncrypting = QStringLiteral("服务器不支持加密连接，而 [Erp] Encrypt=require 要求加密");

} // namespace

class TestSetupCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void check_data();
    void check();
    void loginWithoutAPortOnAServerOfItsOwn();

private:
    QTemporaryDir m_erpData;
    // Handed to each service process as its runtime folder, apart from the program folder under
    // check.
    QTemporaryDir m_runtime;
    std::unique_ptr<standin::ErpStandin> m_erp;
    std::unique_ptr<standin::GatewayStandin> m_gateway;
};

// The order matters: encryption is switched on before any row asks for certificatePem(), and the
// account set ACC exists before messages are queued in it.
void TestSetupCheck::initTestCase()
{
    m_erp = std::make_unique<standin::ErpStandin>(m_erpData.path());
    QVERIFY(m_erp->start());
    QVERIFY(m_erp->setEncryption(standin::EncryptionMode::On)); // makes the certificate the rows trust
    QVERIFY(muhe::test::addConfiguredErp(*m_erp, kPassword));
    // A system database that lists no account set; the row "no account sets" points DBConfig at
    // it.
    m_erp->createSystemDatabase(QStringLiteral("EMPTY"));
    QVERIFY(m_erp->enqueue(QStringLiteral("ACC"), QStringLiteral("13800000001"), QStringLiteral("待发一")) > 0);
    QVERIFY(m_erp->enqueue(QStringLiteral("ACC"), QStringLiteral("13800000002"), QStringLiteral("待发二")) > 0);
    // Already sent, with billstate 1: the check has to count 2 waiting messages, not 3. check()
    // finds this row again by its content.
    QVERIFY(m_erp->enqueue(QStringLiteral("ACC"), QStringLiteral("13800000003"), QStringLiteral("已发"), -1, 0, 1) > 0);
    m_gateway = std::make_unique<standin::GatewayStandin>(muhe::test::configuredGatewayAccount());
    QVERIFY(m_gateway->start());
}

// Each row is one state of server, settings and folder, with the lines the check must print for
// it. A step that cannot run has no line at all: after a failed login the account set lines are
// missing, while the gateway's balance is still asked for.
void TestSetupCheck::check_data()
{
    QTest::addColumn<standin::EncryptionMode>("serverMode");
    QTest::addColumn<int>("serverTls");   // the TLS version the stand-in speaks (OpenSSL's number)
    QTest::addColumn<QString>("encrypt"); // [Erp] Encrypt=
    QTest::addColumn<QString>("server");  // empty: 127.0.0.1,<the stand-in's port>
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("gatewayReachable");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QStringList>("lines");  // the beginnings of the lines, in order
    // config.ini ends inside [Erp], so text that begins without a section header of its own still
    // counts as [Erp] settings.
    QTest::addColumn<QByteArray>("moreIni"); // appended to config.ini
    // Applied last, after config.ini and the configuration database have been written, so it can
    // override either.
    QTest::addColumn<QString>("change");     // SQL on DBConfig, "config.ini folder" or "open folder"

    const QString config = QStringLiteral("成功 读取配置：");
    const QString login = QStringLiteral("成功 登录ERP数据库：127.0.0.1,");
    const QString encryption =
        QStringLiteral("成功 连接加密：全部加密（TLSv1.2）；证书 CN=localhost，颁发者 CN=localhost，有效期至 ");
    const QString accountSets = QStringLiteral("成功 发现账套：1 个");
    const QString account = QStringLiteral("成功 账套 总公司（sysinfoid 1）：待发送 2 条");
    const QString balance = QStringLiteral("成功 短信网关余额：");
    const auto on = standin::EncryptionMode::On;
    const int tls12 = TLS1_2_VERSION;
    const QString require = QStringLiteral("require");
    const QString request = QStringLiteral("request");
    // The six steps of a complete check, in the order they are printed. The other rows are
    // variations of this one.
    QTest::newRow("healthy") << on << tls12 << require << QString() << kPassword << true << 0
                             << QStringList{config, login, encryption, accountSets, account, balance} << QByteArray()
                             << QString();
    // Only the folder's configuration database gets the wrong password; the server keeps
    // kPassword. Four lines remain, as no account set can be looked up without a login.
    QTest::newRow("wrong password") << on << tls12 << require << QString() << QStringLiteral("wrong") << true << 1
                                    << QStringList{config, QStringLiteral("失败 登录ERP数据库：127.0.0.1,"), encryption,
                                                   balance}
                                    << QByteArray() << QString();
    // The ERP steps all succeed, so this shows that a failure in the last step alone is enough for
    // exit status 1.
    QTest::newRow("unreachable gateway")
        << on << tls12 << require << QString() << kPassword << false << 1
        << QStringList{config,      login,   encryption,
                       accountSets, account, QStringLiteral("失败 短信网关余额：短信网关无应答：")}
        << QByteArray() << QString();
    // The login fails together with the encryption step: under require nothing may be sent to a
    // server that does not encrypt.
    QTest::newRow("require, server without encryption")
        << standin::EncryptionMode::Off << tls12 << require << QString() << kPassword << true << 1
        << QStringList{config, QStringLiteral("失败 登录ERP数据库：127.0.0.1,"),
                       QStringLiteral("失败 连接加密：") + kNotEncrypting, balance}
        << QByteArray() << QString();
    // SQL Server 2008 R2 to 2014 without their updates: FreeTDS logs in over TLS 1.0, and so the
    // check accepts it under request, naming it weak.
    QTest::newRow("request, server speaking TLS 1.0")
        << on << static_cast<int>(TLS1_VERSION) << request << QString() << kPassword << true << 0
        << QStringList{config,      login,   QStringLiteral("成功 连接加密：全部加密（TLSv1，弱加密"),
                       accountSets, account, balance}
        << QByteArray() << QString();
    // The same server as in the row before. What request accepts as weak, require turns down, and
    // the login goes with it.
    QTest::newRow("require, server speaking TLS 1.0")
        << on << static_cast<int>(TLS1_VERSION) << require << QString() << kPassword << true << 1
        << QStringList{config, QStringLiteral("失败 登录ERP数据库：127.0.0.1,"), QStringLiteral("失败 连接加密："),
                       balance}
        << QByteArray() << QString();
    // Said plainly: the account sets' passwords would travel in clear.
    QTest::newRow("request, server without encryption")
        << standin::EncryptionMode::Off << tls12 << request << QString() << kPassword << true << 0
        << QStringList{config,
                       login,
                       QStringLiteral("成功 连接加密：未加密（服务器不提供加密）：登录密码、账套的密码"),
                       accountSets,
                       account,
                       balance}
        << QByteArray() << QString();
    // No SQL Server Browser runs on that address: the instance's port cannot be found out.
    QTest::newRow("named instance, no SQL Server Browser")
        << on << tls12 << require << QStringLiteral("<own>\\MUHETEST") << kPassword << true << 1
        << QStringList{config, QStringLiteral("失败 登录ERP数据库：<own>\\MUHETEST"),
                       QStringLiteral("失败 连接加密：<own> 上没有运行 SQL Server Browser"), balance}
        << QByteArray() << QString();
    // Nothing more is checked without the settings: a login on defaults could go out in clear.
    QTest::newRow("config.ini unreadable")
        << on << tls12 << require << QString() << kPassword << true << 1
        << QStringList{QStringLiteral("失败 读取配置：") + QStringLiteral("%1/config.ini 无法读取：是文件夹")}
        << QByteArray() << QStringLiteral("config.ini folder");
    QTest::newRow("values not taken, names not ours")
        << on << tls12 << require << QString() << kPassword << true << 1
        << QStringList{QStringLiteral("失败 读取配置：config.ini [Erp] LoginTimeout=abc（第 6 行）：可取 1 "
                                      "及以上的整数；用默认值 15"),
                       QStringLiteral("失败 读取配置：config.ini [Dispatch] MaxRate=fast（第 8 行）"),
                       QStringLiteral("警告 读取配置：config.ini [Endpionts]（第 9 行）不是本程序的段"),
                       login,
                       encryption,
                       accountSets,
                       account,
                       balance}
        << QByteArray("LoginTimeout=abc\r\n[Dispatch]\r\nMaxRate=fast\r\n[Endpionts]\r\nGateway=x\r\n") << QString();
    // The bad value spoils two steps, reading the settings and asking for the balance, but the ERP
    // steps between them do not depend on it and must still succeed.
    QTest::newRow("a gateway type that is no number: one verdict")
        << on << tls12 << require << QString() << kPassword << true << 1
        << QStringList{QStringLiteral("失败 读取配置："),
                       login,
                       encryption,
                       accountSets,
                       account,
                       QStringLiteral("失败 短信网关余额：请配置短信网关！")}
        << QByteArray() << QStringLiteral("update DBConfig set WebType='abc'");
    // The login itself works, because EMPTY exists on the server; finding no account set is the
    // failure. No account line follows, so five lines are expected.
    QTest::newRow("no account sets") << on << tls12 << require << QString() << kPassword << true << 1
                                     << QStringList{config, QStringLiteral("成功 登录ERP数据库：127.0.0.1,"),
                                                    encryption, QStringLiteral("失败 发现账套：0 个"), balance}
                                     << QByteArray() << QStringLiteral("update DBConfig set DB='EMPTY'");
    // The folder's verdict comes before all others and appears only when there is something to
    // say: no other row expects this line. Every later step succeeds, yet the exit status is 1.
    QTest::newRow("folder others may write")
        << on << tls12 << require << QString() << kPassword << true << 1
        << QStringList{QStringLiteral("失败 程序目录："), config, login, encryption, accountSets, account, balance}
        << QByteArray() << QStringLiteral("open folder");
}

void TestSetupCheck::check()
{
    QFETCH(standin::EncryptionMode, serverMode);
    QFETCH(int, serverTls);
    QFETCH(QString, encrypt);
    QFETCH(QString, server);
    QFETCH(QString, password);
    QFETCH(bool, gatewayReachable);
    QFETCH(int, exitStatus);
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, moreIni);
    QFETCH(QString, change);

    // An address of this process's own, where nothing listens.
    const QString own = muhe::test::ownLoopbackAddress(63);
    // The address is chosen at run time, so the rows hold a placeholder that is replaced both in
    // the server setting and in the expected lines.
    server.replace(QStringLiteral("<own>"), own);
    for (QString& line : lines)
        line.replace(QStringLiteral("<own>"), own);
    QVERIFY(m_erp->setEncryption(serverMode));
    QVERIFY(m_erp->setTlsVersion(serverTls));
    const auto tls12Again = qScopeGuard([this] { m_erp->setTlsVersion(TLS1_2_VERSION); });
    AppFixture app;
    LoopbackPort refusing(LoopbackPort::Kind::Refusing);
    const QString gateway = gatewayReachable ? m_gateway->url() : refusing.baseUrl() + QStringLiteral("/smsv2");
    // The certificate is checked against the stand-in's own, its host name too.
    app.writeFile(QStringLiteral("erp-ca.pem"), m_erp->certificatePem());
    // [Erp] has to stay the last section, and these five lines have to stay five: moreIni
    // continues the section, and one row expects line numbers counted from here.
    app.writeFile(
        QStringLiteral("config.ini"),
        QStringLiteral("[Endpoints]\r\nGateway=%1\r\n[Erp]\r\nEncrypt=%2\r\nTrustedCertificate=erp-ca.pem\r\n")
                .arg(gateway, encrypt)
                .toUtf8() +
            moreIni);
    app.createConfigDatabase(m_erp->port(), password);
    // Replaces the server that createConfigDatabase() entered, for rows that name one of their
    // own.
    if (!server.isEmpty())
        app.execConfigSql({QStringLiteral("update DBConfig set Srv = '%1'").arg(server)});
    if (change == QLatin1String("config.ini folder")) {
        QVERIFY(QFile::remove(app.file(QStringLiteral("config.ini"))));
        QVERIFY(QDir().mkdir(app.file(QStringLiteral("config.ini"))));
        // Only this row's first line contains %1; it stands for the program folder, whose path is
        // known only now.
        lines[0] = lines[0].arg(app.dir.path());
    } else if (change == QLatin1String("open folder")) {
        // Qt's hexadecimal permission flags, one digit each for owner, user, group and others: the
        // group may write here, others may only read and enter.
        QVERIFY(QFile::setPermissions(app.dir.path(), QFileDevice::Permissions(0x7775)));
    } else if (!change.isEmpty()) {
        app.execConfigSql({change});
    }
    const int requestsBefore = static_cast<int>(m_gateway->requests().size());

    muhe::test::ServiceProcess check(QStringLiteral(MUHE_SERVICE_PROGRAM), {QStringLiteral("--check"), app.dir.path()},
                                     m_runtime.path());
    QCOMPARE(check.finish(), exitStatus);
    const QStringList printed = check.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Compared before the loop and the fixed indexes below, which rely on both lists being equally
    // long.
    QCOMPARE(printed.size(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        QVERIFY2(printed[i].startsWith(lines[i]), qPrintable(check.output));
    // One verdict a step: never both 失败 and 成功 读取配置.
    QVERIFY(!(check.output.contains(QStringLiteral("失败 读取配置")) &&
              check.output.contains(QStringLiteral("成功 读取配置"))));
    // Index 1 is the login line, because the configuration line comes first in the rows that reach
    // this and the next two conditions.
    if (password != kPassword)
        QVERIFY2(printed[1].contains(QStringLiteral("数据库登陆密码错误，请重新输入！")), qPrintable(printed[1]));
    if (serverMode == standin::EncryptionMode::Off && encrypt == QStringLiteral("require"))
        QVERIFY2(printed[1].contains(kNotEncrypting), qPrintable(printed[1]));
    // Holds for the healthy row only. The certificate must have been verified against the file
    // named in config.ini, host name included, and the line must end there.
    if (exitStatus == 0 && encrypt == QStringLiteral("require"))
        QVERIFY2(
            printed[2].endsWith(QStringLiteral("已校验（%1，主机名相符）").arg(app.file(QStringLiteral("erp-ca.pem")))),
            qPrintable(printed[2]));
    // The row's own password is meant, so the refused one must not be printed either.
    QVERIFY(!check.output.contains(password));

    // Nothing was sent, written back or logged.
    for (const auto& request : m_gateway->requests().mid(requestsBefore))
        QVERIFY(!request.body.contains("\"send\""));
    // The two waiting messages still have billstate 0 and the sent one 1. Later rows depend on
    // this as well, since they expect 2 waiting messages again.
    for (const auto& row : m_erp->queue(QStringLiteral("ACC")))
        QCOMPARE(row.billstate, row.content == QStringLiteral("已发") ? 1 : 0);
    QVERIFY(!QDir(app.file(QStringLiteral("SendSmsLog"))).exists());
    QVERIFY(!QDir(app.file(QStringLiteral("ErrorLog"))).exists());
}

// The login as users write it, without a port, against a server on SQL Server's own port of an
// address of its own; its account set named the same way.
void TestSetupCheck::loginWithoutAPortOnAServerOfItsOwn()
{
    QTemporaryDir data;
    standin::ErpStandin erp(data.path());
    const QString address = muhe::test::startOnOwnLoopbackAddress([&erp](const QString& candidate) {
        QString error;
        return erp.start(1433, &error, candidate);
    });
    QVERIFY(!address.isEmpty());
    QVERIFY(muhe::test::addConfiguredErp(erp, kPassword, address));
    erp.enqueue(QStringLiteral("ACC"), QStringLiteral("13800000001"), QStringLiteral("待发一"));

    AppFixture app;
    // No [Erp] section here: encryption and certificate settings stay at their defaults, and the
    // connection is still expected to be fully encrypted.
    app.writeFile(QStringLiteral("config.ini"),
                  QStringLiteral("[Endpoints]\r\nGateway=%1\r\n").arg(m_gateway->url()).toUtf8());
    app.createConfigDatabase(1433, kPassword);
    // Overwrites the server entry with the bare address, which is the point of the test: the port
    // has to come from the default.
    app.execConfigSql({QStringLiteral("update DBConfig set Srv = '%1'").arg(address)});
    muhe::test::ServiceProcess check(QStringLiteral(MUHE_SERVICE_PROGRAM), {QStringLiteral("--check"), app.dir.path()},
                                     m_runtime.path());
    QCOMPARE(check.finish(), 0);
    const QStringList printed = check.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The same six steps as in the healthy row; the indexes below are login, encryption and the
    // account set.
    QCOMPARE(printed.size(), 6);
    QVERIFY2(printed[1].startsWith(QStringLiteral("成功 登录ERP数据库：%1 数据库 SYS").arg(address)),
             qPrintable(check.output));
    QVERIFY2(printed[2].startsWith(QStringLiteral("成功 连接加密：全部加密（TLSv1.2）")), qPrintable(check.output));
    QVERIFY2(printed[4].startsWith(QStringLiteral("成功 账套 总公司（sysinfoid 1）：待发送 1 条")),
             qPrintable(check.output));
    qInfo().noquote() << "--check:" << check.output;
}

QTEST_GUILESS_MAIN(TestSetupCheck)
#include "tst_setupcheck.moc"
