// What a screen reader gets of the windows: the tree AT-SPI shows of this very process, read by
// pyatspi in another process while the windows run on a real X display (with-accessibility-bus.sh
// starts the display, the session bus and the accessibility bus).
#include "windowfixture.h"

#include "data/connections/connectionregistry.h"
#include "data/connections/datamodule.h"
#include "ui/aboutdialog.h"
#include "ui/databasedialog.h"
#include "ui/focusonshow.h"
#include "ui/gatewaydialog.h"
#include "ui/messagebox.h"
#include "ui/waitoverlay.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QTest>

using namespace muhe;
using muhe::test::WindowFixture;

namespace {

struct Tree {
    int exitCode = -1;
    QStringList lines;
};

// The tree as the screen reader reads it now. The event loop runs meanwhile: it answers the
// reader's questions.
Tree readTree()
{
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(MUHE_ATSPI_TREE), QString::number(QCoreApplication::applicationPid())});
    Tree tree;
    if (!reader.waitForStarted(10000) ||
        !QTest::qWaitFor([&reader] { return reader.state() == QProcess::NotRunning; }, 60000)) {
        reader.kill();
        reader.waitForFinished(10000);
        return tree;
    }
    tree.exitCode = reader.exitCode();
    tree.lines = QString::fromUtf8(reader.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& line : tree.lines) {
        while (line.startsWith(QLatin1Char('.')))
            line.remove(0, 1);
    }
    return tree;
}

// The first line of `role` named `name` (or, as combo boxes are on Linux, labelled by a label of
// that name), once the tree shows it; empty when it never does.
QString nodeOf(const QString& role, const QString& name)
{
    QString found;
    (void)QTest::qWaitFor(
        [&] {
            for (const QString& line : readTree().lines) {
                const QStringList columns = line.split(QLatin1Char('\t'));
                if (columns.size() == 5 && columns[0] == role &&
                    (columns[1] == name || columns[4].split(QLatin1Char(',')).contains(name)))
                    found = line;
            }
            return !found.isEmpty();
        },
        30000);
    return found;
}

// For a failure's message: what the tree holds by that name.
QByteArray linesNamed(const QString& name)
{
    return readTree().lines.filter(QLatin1Char('\t') + name + QLatin1Char('\t')).join(QLatin1String(" | ")).toUtf8();
}

QStringList statesOf(const QString& line)
{
    return line.section(QLatin1Char('\t'), 3, 3).split(QLatin1Char(','));
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void mainWindowAndItsOverlay();
    void dialogFieldsAreNamedByTheirLabels();
    void aboutBoxLinksAreReachable();
    void windowsAndBoxesTakeTheFocus();
};

void TestAccessibility::initTestCase()
{
    MessageBox::setFallbackAnswer(MessageBox::Answer::No);
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "runs on a real X display");
    // The bus was started for the test: a reader that cannot reach it is a failure, not a skip.
    QWidget probe;
    probe.setWindowTitle(QStringLiteral("probe"));
    probe.show();
    int exitCode = -1;
    QVERIFY(QTest::qWaitFor([&] { return (exitCode = readTree().exitCode) != 3; }, 30000));
    QCOMPARE(exitCode, 0);
}

void TestAccessibility::mainWindowAndItsOverlay()
{
    WindowFixture f;
    f.service.addAccountSet(1, QStringLiteral("总公司"), QStringLiteral("KEL_A"), true);
    f.service.storeGatewaySettings();
    f.open();
    f.window().show();
    QTRY_VERIFY_WITH_TIMEOUT(f.rowsWithRemark(QStringLiteral("启动服务！")) == 1 && !WaitOverlay::current(), 20000);

    QVERIFY(!nodeOf(QStringLiteral("table"), QStringLiteral("发送事件列表")).isEmpty());
    for (const QString& button : {QStringLiteral("已启动服务"), QStringLiteral("数据库配置"),
                                  QStringLiteral("网关配置"), QStringLiteral("退出")}) {
        const QString node = nodeOf(QStringLiteral("push button"), button);
        QVERIFY2(statesOf(node).contains(QStringLiteral("focusable")), qPrintable(button + QLatin1Char(' ') + node));
    }

    WaitOverlay::showWaitLoading(&f.window(), true, QStringLiteral("正在测试，请稍候"));
    const QString busy = nodeOf(QStringLiteral("progress bar"), QStringLiteral("正在测试，请稍候"));
    QVERIFY2(statesOf(busy).contains(QStringLiteral("busy")), qPrintable(busy));
    QVERIFY(!nodeOf(QStringLiteral("push button"), QStringLiteral("关闭")).isEmpty());
    WaitOverlay::showWaitLoading(&f.window(), false);
}

void TestAccessibility::dialogFieldsAreNamedByTheirLabels()
{
    WindowFixture f;
    f.open();
    ConnectionRegistry registry(f.service.app.context);
    GatewayDialog gateway(f.service.app.context, registry, nullptr);
    gateway.show();
    for (const QString& name : {QStringLiteral("短信账号"), QStringLiteral("接入码"), QStringLiteral("短信签名")})
        QVERIFY2(!nodeOf(QStringLiteral("text"), name).isEmpty(), qPrintable(name));
    QVERIFY(!nodeOf(QStringLiteral("password text"), QStringLiteral("短信密码")).isEmpty());
    QVERIFY2(!nodeOf(QStringLiteral("panel"), QStringLiteral("网关类型")).isEmpty(),
             linesNamed(QStringLiteral("网关类型")).constData());
    gateway.hide();

    DataModule module(f.service.app.context);
    DatabaseDialog database(f.service.app.context, module, LaunchMode::FromMainWindow, nullptr);
    database.show();
    for (const QString& name : {QStringLiteral("数据库名"), QStringLiteral("用户名")})
        QVERIFY2(!nodeOf(QStringLiteral("text"), name).isEmpty(), qPrintable(name));
    QVERIFY(!nodeOf(QStringLiteral("password text"), QStringLiteral("密码")).isEmpty());
    QVERIFY(!nodeOf(QStringLiteral("combo box"), QStringLiteral("服务器")).isEmpty());
    QVERIFY(!nodeOf(QStringLiteral("combo box"), QStringLiteral("软件名称")).isEmpty());
    database.hide();
}

void TestAccessibility::aboutBoxLinksAreReachable()
{
    WindowFixture f;
    AboutDialog about(f.service.app.context, nullptr);
    about.show();
    for (const char* name : {"LB_QQ", "LB_OfficialURL"}) {
        auto* link = about.findChild<QLabel*>(QLatin1String(name));
        const QString node = nodeOf(QStringLiteral("label"), link->text());
        QVERIFY2(statesOf(node).contains(QStringLiteral("focusable")), qPrintable(node));
    }
}

// Without a window manager nothing gives a new window the keyboard: each window and box takes
// it as it appears, and Enter then answers the box.
void TestAccessibility::windowsAndBoxesTakeTheFocus()
{
    FocusOnShow::install();
    QWidget window;
    window.setWindowTitle(QStringLiteral("主窗口"));
    window.show();
    QTRY_COMPARE(QApplication::activeWindow(), &window);
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("软件已启动，不能重复启动！"),
                    QMessageBox::Ok);
    box.show();
    QTRY_COMPARE(QApplication::activeWindow(), &box);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(!box.isVisible());
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
