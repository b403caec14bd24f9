// muhe-sms-service --check, run as a process on a prepared folder against the stand-ins.

#include "appfixture.h"
#include "erpstandin.h"
#include "gatewaystandin.h"
#include "loopbackport.h"
#include "serviceprocess.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace muhe;
using muhe::test::AppFixture;
using muhe::test::LoopbackPort;

namespace {

const auto kPassword = QStringLiteral("Check#2026");
// Shared by the table and check(), because the login line and the encryption line must both give
// this reason.
const auto kNotEncrypting = QStringLiteral("服务器不支持加密连接，而 [Erp] Encrypt=require 要求加密");

} // namespace

class TestSetupCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void check_data();
    void check();

private:
    QTemporaryDir m_erpData;
    QTemporaryDir m_runtime;
    std::unique_ptr<standin::ErpStandin> m_erp;
    std::unique_ptr<standin::GatewayStandin> m_gateway;
};

void TestSetupCheck::initTestCase()
{
    m_erp = std::make_unique<standin::ErpStandin>(m_erpData.path());
    QVERIFY(m_erp->start());
    QVERIFY(m_erp->setEncryption(standin::EncryptionMode::On)); // makes the certificate the rows trust
    m_erp->addLogin(QStringLiteral("sa"), kPassword);
    m_erp->createSystemDatabase(QStringLiteral("SYS"));
    m_erp->createAccountDatabase(QStringLiteral("ACC"), true);
    m_erp->addAccountSet(
        QStringLiteral("SYS"),
        m_erp->localAccountSet(1, QStringLiteral("总公司"), QStringLiteral("ACC"), QStringLiteral("sa"), kPassword));
    QVERIFY(m_erp->enqueue(QStringLiteral("ACC"), QStringLiteral("13800000001"), QStringLiteral("待发一")) > 0);
    QVERIFY(m_erp->enqueue(QStringLiteral("ACC"), QStringLiteral("13800000002"), QStringLiteral("待发二")) > 0);
    // This message is queued as already sent (billstate 1), so the check must report 待发送 2 条 and
    // not 3.
    QVERIFY(m_erp->enqueue(QStringLiteral("ACC"), QStringLiteral("13800000003"), QStringLiteral("已发"), -1, 0, 1) > 0);
    m_gateway = std::make_unique<standin::GatewayStandin>(
        standin::GatewayAccount{QStringLiteral("acc"), QStringLiteral("pw"), QStringLiteral("01"), 100000});
    QVERIFY(m_gateway->start());
}

void TestSetupCheck::check_data()
{
    QTest::addColumn<standin::EncryptionMode>("serverMode");
    QTest::addColumn<QString>("server"); // empty: 127.0.0.1,<the stand-in's port>
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("gatewayReachable");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QStringList>("lines"); // the beginnings of the lines, in order

    // The expected texts are beginnings, cut off before what changes from run to run, such as the
    // port, the expiry date or the balance.
    const QString config = QStringLiteral("成功 读取配置：");
    const QString login = QStringLiteral("成功 登录ERP数据库：127.0.0.1,");
    const QString encryption =
        QStringLiteral("成功 连接加密：全部加密；证书 CN=localhost，颁发者 CN=localhost，有效期至 ");
    const QString accountSets = QStringLiteral("成功 发现账套：1 个");
    const QString account = QStringLiteral("成功 账套 总公司（sysinfoid 1）：待发送 2 条");
    const QString balance = QStringLiteral("成功 短信网关余额：");
    const auto on = standin::EncryptionMode::On;
    QTest::newRow("healthy") << on << QString() << kPassword << true << 0
                             << QStringList{config, login, encryption, accountSets, account, balance};
    // The encryption line does not depend on the login and still succeeds. The account set lines
    // need the login and are left out, while the gateway is asked all the same, which makes four
    // lines and not six.
    QTest::newRow("wrong password") << on << QString() << QStringLiteral("wrong") << true << 1
                                    << QStringList{config, QStringLiteral("失败 登录ERP数据库：127.0.0.1,"), encryption,
                                                   balance};
    // One failed line is enough for exit status 1, even with the ERP side in order.
    QTest::newRow("unreachable gateway") << on << QString() << kPassword << false << 1
                                         << QStringList{
                                                config,     login,
                                                encryption, accountSets,
                                                account,    QStringLiteral("失败 短信网关余额：短信网关无应答：")};
    // With Encrypt=require a server that cannot encrypt fails twice, at the login and at the
    // encryption check, before the gateway is asked.
    QTest::newRow("require, server without encryption")
        << standin::EncryptionMode::Off << QString() << kPassword << true << 1
        << QStringList{config, QStringLiteral("失败 登录ERP数据库：127.0.0.1,"),
                       QStringLiteral("失败 连接加密：") + kNotEncrypting, balance};
    // Nothing answers for the instance (no SQL Server Browser here): the login fails as well.
    QTest::newRow("named instance without a port")
        << on << QStringLiteral("127.0.0.1\\MUHETEST") << kPassword << true << 1
        << QStringList{config, QStringLiteral("失败 登录ERP数据库：127.0.0.1\\MUHETEST"),
                       QStringLiteral("失败 连接加密：无法检查：命名实例未给出端口"), balance};
}

void TestSetupCheck::check()
{
    QFETCH(standin::EncryptionMode, serverMode);
    QFETCH(QString, server);
    QFETCH(QString, password);
    QFETCH(bool, gatewayReachable);
    QFETCH(int, exitStatus);
    QFETCH(QStringList, lines);

    QVERIFY(m_erp->setEncryption(serverMode));
    AppFixture app;
    // Has to live until the process has finished, as the unreachable gateway row gets its address.
    LoopbackPort refusing(LoopbackPort::Kind::Refusing);
    const QString gateway = gatewayReachable ? m_gateway->url() : refusing.baseUrl() + QStringLiteral("/smsv2");
    // The certificate is checked against the stand-in's own, its host name too.
    app.writeFile(QStringLiteral("erp-ca.pem"), m_erp->certificatePem());
    app.writeFile(
        QStringLiteral("config.ini"),
        QStringLiteral("[Endpoints]\r\nGateway=%1\r\n[Erp]\r\nEncrypt=require\r\nTrustedCertificate=erp-ca.pem\r\n")
            .arg(gateway)
            .toUtf8());
    app.createConfigDatabase(m_erp->port(), password);
    if (!server.isEmpty())
        app.execConfigSql({QStringLiteral("update DBConfig set Srv = '%1'").arg(server)});
    // The gateway keeps the requests of earlier rows, so the count taken here marks where this
    // row's begin.
    const int requestsBefore = static_cast<int>(m_gateway->requests().size());

    muhe::test::ServiceProcess check(QStringLiteral(MUHE_SERVICE_PROGRAM), {QStringLiteral("--check"), app.dir.path()},
                                     m_runtime.path());
    QCOMPARE(check.finish(), exitStatus);
    const QStringList printed = check.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A different number of lines ends the test here, which keeps the indexes below within the
    // printed lines.
    QCOMPARE(printed.size(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        QVERIFY2(printed[i].startsWith(lines[i]), qPrintable(check.output));
    if (password != kPassword)
        QVERIFY2(printed[1].contains(QStringLiteral("数据库登陆密码错误，请重新输入！")), qPrintable(printed[1]));
    if (serverMode == standin::EncryptionMode::Off)
        QVERIFY2(printed[1].contains(kNotEncrypting), qPrintable(printed[1]));
    if (exitStatus == 0)
        QVERIFY2(
            printed[2].endsWith(QStringLiteral("已校验（%1，主机名相符）").arg(app.file(QStringLiteral("erp-ca.pem")))),
            qPrintable(printed[2]));
    // Holds for the wrong password too, which the login error must not repeat.
    QVERIFY(!check.output.contains(password));

    // Nothing was sent, written back or logged.
    for (const auto& request : m_gateway->requests().mid(requestsBefore))
        QVERIFY(!request.body.contains("\"send\""));
    for (const auto& row : m_erp->queue(QStringLiteral("ACC")))
        QCOMPARE(row.billstate, row.content == QStringLiteral("已发") ? 1 : 0);
    // Not even the folders may appear, so a check leaves no trace of a log.
    QVERIFY(!QDir(app.file(QStringLiteral("SendSmsLog"))).exists());
    QVERIFY(!QDir(app.file(QStringLiteral("ErrorLog"))).exists());
}

QTEST_GUILESS_MAIN(TestSetupCheck)
#include "tst_setupcheck.moc"
