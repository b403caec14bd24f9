#include "loopbackport.h"
#include "overlayrecorder.h"
#include "servicefixture.h"

#include "app/lingeringthreads.h"

#include "data/config/localconfig.h"
#include "data/connections/datamodule.h"
#include "ui/databasedialog.h"
#include "ui/messagebox.h"
#include "ui/waitoverlay.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace muhe;
using muhe::test::OverlayRecorder;
using muhe::test::ServiceFixture;

namespace {

const auto kPassword = QStringLiteral("Erp#2026");
const auto kSystemDb = QStringLiteral("KEL_System");

// The dialog against the ERP stand-in, whose srvdbcfg.db holds a login it accepts.
struct DialogFixture {
    // The account set must exist before a login succeeds: storedLoginAcceptedClosesTheDialog
    // expects exactly its number, 1, in the context afterwards.
    DialogFixture() { f.addAccountSet(1, QStringLiteral("总公司"), QStringLiteral("KEL_A"), true); }
    ~DialogFixture()
    {
        // The dialog goes first, so that it can start nothing new while the remaining attempts are
        // counted. The members below are destroyed only after this body, which is why the wait has
        // to happen here.
        dialog.reset();
        // An attempt that outlived its dialog still uses the context and the registry.
        if (!QTest::qWaitFor([] { return LingeringThreads::running() == 0; }, 60000))
            qFatal("a connection attempt never ended");
    }

    AppContext& context() { return f.app.context; }
    QString server() const { return QStringLiteral("127.0.0.1,%1").arg(f.erp.port()); }
    // Replaces whatever DBConfig holds by a single row. The values go into the SQL text as they
    // are, so they must not contain a single quote. The three-argument arg() fills the places in
    // one pass, so a percent sign inside a value is not expanded again.
    void storeLogin(const QString& server, const QString& database, const QString& password)
    {
        f.app.execConfigSql({QStringLiteral("delete from DBConfig"),
                             QStringLiteral("insert into DBConfig (Srv, DB, \"User\", PWD) values ('%1', '%2', 'sa', "
                                            "'%3')")
                                 .arg(server, database, password)});
    }
    // As the main window leaves things: the context holds the working login, DBConfig another.
    void loggedInFromTheMainWindow()
    {
        // These values differ from the context's on purpose: a dialog that read DBConfig by
        // mistake would show stored-host instead of the working server.
        storeLogin(QStringLiteral("stored-host"), QStringLiteral("STORED_DB"), QStringLiteral("Stored#Secret"));
        AppContext& c = context();
        c.DbServer = server();
        c.DbName = kSystemDb;
        c.DbUser = QStringLiteral("sa");
        c.DbPassword = kPassword;
        // With the flag down the dialog is treated as a later one and takes the main window as its
        // owner, see placement().
        c.FirstDbCfgDialog = false;
    }
    // Uses show() and not exec(), so the test keeps control while the dialog is open. A second
    // call builds the new dialog before the previous one is destroyed.
    void open(LaunchMode mode, QWidget* mainWindow = nullptr)
    {
        dialog = std::make_unique<DatabaseDialog>(f.app.context, module, mode, mainWindow);
        dialog->show();
    }
    // Waits until the attempt under way has ended.
    bool attemptDone() const
    {
        // Both conditions are needed: before the attempt has started attemptRunning() is false as
        // well, and the wait would end at once. Gives false after 60 s, so callers wrap it in
        // QVERIFY.
        return QTest::qWaitFor([this] { return dialog->connectTried() && !dialog->attemptRunning(); }, 60000);
    }
    template <typename T> T* find(const char* name) const { return dialog->findChild<T*>(QString::fromLatin1(name)); }
    QString text(const char* name) const
    {
        // Edit1 is a combo box and Edit2 to Edit4 are line edits, so the combo box is looked for
        // first. A name that matches neither would end in a null pointer.
        if (auto* combo = find<QComboBox>(name))
            return combo->currentText();
        return find<QLineEdit>(name)->text();
    }
    // Server, database, user, password: the same order as storedLogin(), so that the two lists can
    // be compared directly.
    QStringList fields() const { return {text("Edit1"), text("Edit2"), text("Edit3"), text("Edit4")}; }
    QStringList storedLogin() const
    {
        // Without a row value(0) gives an empty map, and the result is four empty strings rather
        // than an error.
        const QVariantMap row = f.app.configRows().value(0);
        return {row.value(QStringLiteral("Srv")).toString(), row.value(QStringLiteral("DB")).toString(),
                row.value(QStringLiteral("User")).toString(), row.value(QStringLiteral("PWD")).toString()};
    }
    // Asks the dialog for its own focus widget, which Qt keeps per window, so the answer does not
    // depend on the dialog being the active window.
    bool focused(const char* name) const { return dialog->focusWidget() == find<QWidget>(name); }

    // The order of these members matters: the module is built on the context inside f, and the
    // dialog on both. Destruction runs the other way round.
    ServiceFixture f;
    DataModule module{f.app.context};
    std::unique_ptr<DatabaseDialog> dialog;
};

QStringList shownTexts()
{
    QStringList texts;
    for (const auto& box : MessageBox::history())
        texts << box.text;
    return texts;
}

} // namespace

// Qt Test runs a slot once for each row of its _data partner, with init() before each run. Every
// test builds its own DialogFixture, so files, context and server start afresh; the message box
// history is shared by the process and has to be cleared.
class TestDatabaseDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void looks();
    void firstStartWithNothingStored_data();
    void firstStartWithNothingStored();
    void storedLoginAcceptedClosesTheDialog();
    void failedAutomaticAttempt_data();
    void failedAutomaticAttempt();
    void secondAttemptUsesWhatWasTyped();
    void fromTheMainWindowTheStoredLoginIsNeverLoaded();
    void silentServerEndsWithTheLoginTimeout();
    void closedWhileAnAttemptRunsPublishesNothing_data();
    void closedWhileAnAttemptRunsPublishesNothing();
    void storedProduct_data();
    void storedProduct();
    void choosingAProductFillsTheDatabaseName();
    void inputChecks_data();
    void inputChecks();
    void enterWalksThroughTheFields();
    void draggingThePictureMovesTheDialog();
    void placement();
};

void TestDatabaseDialog::initTestCase()
{
    // Nobody is there to click a message box. With a fallback answer the dialog's code goes on
    // after a message, and the tests read the text from the history afterwards.
    MessageBox::setFallbackAnswer(MessageBox::Answer::Ok);
}

void TestDatabaseDialog::init()
{
    // Several tests compare the whole history or expect exactly one entry, so a message left from
    // an earlier row would fail them.
    MessageBox::clearHistory();
}

void TestDatabaseDialog::looks()
{
    DialogFixture d;
    // In this mode nothing connects by itself, so the dialog stays open and unchanged while its
    // looks are examined.
    d.open(LaunchMode::FromMainWindow);
    QCOMPARE(d.dialog->windowTitle(), QStringLiteral("数据库配置"));
    QVERIFY(d.dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(d.dialog->size(), QSize(694, 518));
    QCOMPARE(d.find<QLabel>("LB_Ver")->text(), QStringLiteral("V1.4(Build2026061501)通用版[A1-S1]Linux64位"));
    QCOMPARE(d.find<QLineEdit>("Edit4")->echoMode(), QLineEdit::Password);
    auto* products = d.find<QComboBox>("Edit5");
    QCOMPARE(products->count(), 7);
    QList<int> ids;
    for (int i = 0; i < products->count(); ++i) {
        ids << products->itemData(i).toInt();
        QVERIFY(!products->itemText(i).isEmpty());
    }
    // The order counts, not only the set: other tests select by position, where index 4 is 122 and
    // index 5 is 220.
    QCOMPARE(ids, (QList<int>{65, 92, 112, 120, 122, 220, 222}));
    QCOMPARE(d.find<QLabel>("LB_CopyRight_S")->text(), d.context().NoticeShort);
    QCOMPARE(d.find<QLabel>("LB_OfficialURL")->text(), d.context().SiteUrl);

    // A click on the notice shows the long notice.
    QTest::mouseClick(d.find<QLabel>("LB_CopyRight_S"), Qt::LeftButton);
    QCOMPARE(shownTexts(), QStringList{d.context().NoticeLong});
}

void TestDatabaseDialog::firstStartWithNothingStored_data()
{
    QTest::addColumn<QString>("configSql");
    QTest::newRow("empty DBConfig") << QStringLiteral("delete from DBConfig");
    // Here DBConfig does have a row, but its server, database, user and password are unset. The
    // mere presence of a row must not count as a stored login.
    QTest::newRow("only the gateway account")
        << QStringLiteral("insert into DBConfig (WebName, WebPWD, WebAcsCode, WebSignature, WebType) "
                          "values ('account', 'secret', 'extno', '【沐禾】', 0)");
}

void TestDatabaseDialog::firstStartWithNothingStored()
{
    // The first start greets: the focus waits in the server box, and nothing is tried on fields
    // that nobody has filled yet.
    QFETCH(QString, configSql);
    DialogFixture d;
    d.f.app.execConfigSql({QStringLiteral("delete from DBConfig"), configSql});
    // Created before the dialog opens, so that an overlay shown right at the start would be
    // recorded too.
    OverlayRecorder overlays;
    d.open(LaunchMode::AtStartup);
    // connectTried() becomes true even when there was nothing to try, so this wait ends here as
    // well. That no attempt was made shows in the empty overlay list below.
    QVERIFY(d.attemptDone());
    QVERIFY(MessageBox::history().isEmpty());
    QCOMPARE(overlays.texts, QStringList());
    // QStringList(4) is a list of four empty strings, not a list holding the text 4.
    QCOMPARE(d.fields(), QStringList(4));
    QVERIFY(d.focused("Edit1"));
    QVERIFY(d.dialog->isVisible());
    QVERIFY(!d.context().ErpLoginOk);
    QVERIFY(d.context().DataModuleCreated);

    // What the user then types is tested.
    d.find<QComboBox>("Edit1")->setEditText(d.server());
    d.find<QLineEdit>("Edit2")->setText(kSystemDb);
    d.find<QLineEdit>("Edit3")->setText(QStringLiteral("sa"));
    d.find<QLineEdit>("Edit4")->setText(kPassword);
    QTest::mouseClick(d.find<QPushButton>("BitBtn1"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!d.dialog->isVisible(), 30000);
    QVERIFY(d.context().ErpLoginOk);
    // One overlay for the whole test: the start added none, the click exactly one.
    QCOMPARE(overlays.texts, QStringList{d.context().ConnectingText});
}

void TestDatabaseDialog::storedLoginAcceptedClosesTheDialog()
{
    DialogFixture d;
    d.open(LaunchMode::AtStartup);
    QTRY_VERIFY_WITH_TIMEOUT(!d.dialog->isVisible(), 30000);
    // Accepting only hides the dialog. The fixture still owns the object, so its result and fields
    // can be read.
    QCOMPARE(d.dialog->result(), int(QDialog::Accepted));
    QVERIFY(MessageBox::history().isEmpty());
    QCOMPARE(d.fields(), (QStringList{d.server(), kSystemDb, QStringLiteral("sa"), kPassword}));

    AppContext& c = d.context();
    QVERIFY(c.ErpLoginOk);
    // What was tested is what gets published: the context must match the fields one by one, in the
    // order of fields().
    QCOMPARE((QStringList{c.DbServer, c.DbName, c.DbUser, c.DbPassword}), d.fields());
    QCOMPARE(readSoftId(c.AppDir), 92); // no product selected
    QCOMPARE(c.accountIds(), QVector<int>{1});
    QVERIFY(d.module.registry().definitionNames().contains(c.SysDbDefName));
    QVERIFY(!c.FirstDbCfgDialog);
    QVERIFY(!WaitOverlay::current());
}

void TestDatabaseDialog::failedAutomaticAttempt_data()
{
    // Empty stands for the fixture's own server, whose port does not exist yet when the rows are
    // built.
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("removeConfigDb");
    QTest::addColumn<bool>("saveRefused");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong password") << QString() << QStringLiteral("Wrong#Secret") << false << false
                                    << QStringLiteral("数据库登陆密码错误，请重新输入！");
    // The top-level domain .invalid is reserved and never resolves, so this row needs no
    // particular network.
    QTest::newRow("unresolvable host") << QStringLiteral("no-such-host.invalid") << QStringLiteral("Some#Secret")
                                       << false << false << QStringLiteral("连接数据库失败！详细信息：");
    QTest::newRow("no srvdbcfg.db") << QString() << QStringLiteral("Some#Secret") << true << false
                                    << QStringLiteral("连接数据库失败！详细信息：");
    // The server accepts the login, but DBConfig refuses to store it: nothing is published.
    QTest::newRow("DBConfig refuses the save")
        << QString() << kPassword << false << true << QStringLiteral("连接数据库失败！详细信息：");
}

void TestDatabaseDialog::failedAutomaticAttempt()
{
    QFETCH(QString, server);
    QFETCH(QString, password);
    QFETCH(bool, removeConfigDb);
    QFETCH(bool, saveRefused);
    QFETCH(QString, message);
    DialogFixture d;
    d.storeLogin(server.isEmpty() ? d.server() : server, kSystemDb, password);
    // Taken before the file may be removed and before the attempt, as the reference for "nothing
    // has changed". The same goes for the product number.
    const QStringList stored = d.storedLogin();
    const int softId = readSoftId(d.context().AppDir);
    if (removeConfigDb)
        QVERIFY(QFile::remove(d.f.app.file(QStringLiteral("srvdbcfg.db"))));
    // The trigger comes after storeLogin(), and it stops updates only, so the row is already in
    // place and readable. Only the dialog's own save fails, and SQLite's abort undoes that
    // statement.
    if (saveRefused)
        d.f.app.execConfigSql({QStringLiteral("create trigger refuse_save before update on DBConfig "
                                              "begin select raise(abort, 'DBConfig is read-only'); end")});

    d.open(LaunchMode::AtStartup);
    QVERIFY(d.attemptDone());
    const QStringList shown = shownTexts();
    QCOMPARE(shown.size(), 1);
    // A message ending in a colon is only the beginning: the cause must follow, so the shown text
    // has to be longer. Other messages must match in full.
    if (message.endsWith(QStringLiteral("：")))
        QVERIFY2(shown.first().startsWith(message) && shown.first().size() > message.size(), qPrintable(shown.first()));
    else
        QCOMPARE(shown.first(), message);
    QVERIFY2(!shown.first().contains(password), "the password must not be shown");
    if (saveRefused)
        QVERIFY2(shown.first().contains(QStringLiteral("DBConfig is read-only")), qPrintable(shown.first()));
    QVERIFY(d.dialog->isVisible());
    QVERIFY(d.focused("Edit1"));
    QVERIFY(!d.context().ErpLoginOk);
    // This also covers the row in which the server accepted the login: a failed save must leave
    // neither password nor account sets in the context.
    QCOMPARE(d.context().DbPassword.get(), QString());
    QVERIFY(d.context().accountIds().isEmpty());
    QCOMPARE(readSoftId(d.context().AppDir), softId);
    // With srvdbcfg.db removed there is nothing to fill the fields from and nothing to compare, so
    // that row skips these checks.
    if (!removeConfigDb) {
        QCOMPARE(d.fields(), stored); // filled from DBConfig before the test
        QCOMPARE(d.storedLogin(), stored);
    }
}

void TestDatabaseDialog::secondAttemptUsesWhatWasTyped()
{
    DialogFixture d;
    d.storeLogin(d.server(), kSystemDb, QStringLiteral("Wrong#Secret"));
    d.open(LaunchMode::AtStartup);
    QVERIFY(d.attemptDone());
    QCOMPARE(shownTexts(), QStringList{QStringLiteral("数据库登陆密码错误，请重新输入！")});

    // Were the stored values loaded again, the wrong password would fail once more.
    d.find<QLineEdit>("Edit4")->setText(kPassword);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex(). The database
    // name therefore stays KEL_System, as the stored login below confirms, instead of turning into
    // KEL122_System.
    d.find<QComboBox>("Edit5")->setCurrentIndex(4); // 122
    QTest::mouseClick(d.find<QPushButton>("BitBtn1"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!d.dialog->isVisible(), 30000);
    // Still the one message of the first attempt; the second one succeeded without any.
    QCOMPARE(MessageBox::history().size(), 1);
    QCOMPARE(d.storedLogin(), (QStringList{d.server(), kSystemDb, QStringLiteral("sa"), kPassword}));
    QCOMPARE(d.context().DbPassword.get(), kPassword);
    QCOMPARE(readSoftId(d.context().AppDir), 122);
}

void TestDatabaseDialog::fromTheMainWindowTheStoredLoginIsNeverLoaded()
{
    QWidget mainWindow; // outlives the dialog it owns
    DialogFixture d;
    d.loggedInFromTheMainWindow();
    AppContext& c = d.context();

    d.open(LaunchMode::FromMainWindow, &mainWindow);
    QCOMPARE(d.fields(), (QStringList{d.server(), kSystemDb, QStringLiteral("sa"), kPassword}));
    QVERIFY(d.focused("Edit1"));
    // Lets the event loop run, so that an attempt queued by opening the dialog would have had time
    // to start.
    QTest::qWait(100);
    QVERIFY(!d.dialog->connectTried()); // nothing runs by itself
    QVERIFY(MessageBox::history().isEmpty());

    QTest::mouseClick(d.find<QPushButton>("BitBtn1"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!d.dialog->isVisible(), 30000);
    QVERIFY(MessageBox::history().isEmpty());
    // The save replaces the differing login that loggedInFromTheMainWindow() put into DBConfig.
    QCOMPARE(d.storedLogin(), d.fields());
    QVERIFY(c.ErpLoginOk);
}

void TestDatabaseDialog::silentServerEndsWithTheLoginTimeout()
{
    // A server that takes the connection and never answers: the test connection gives up after
    // its login time-out of 15 s instead of keeping the dialog covered for ever.
    muhe::test::LoopbackPort silent{muhe::test::LoopbackPort::Kind::Silent};
    QVERIFY(silent.isValid());
    DialogFixture d;
    d.storeLogin(QStringLiteral("127.0.0.1,%1").arg(silent.port()), kSystemDb, kPassword);
    d.open(LaunchMode::AtStartup);
    // Seen first, so that its absence after the attempt means it was removed and not that it never
    // came up.
    QTRY_VERIFY(WaitOverlay::current());
    // attemptDone() waits up to 60 s, which leaves ample room beyond the 15 s login time-out.
    QVERIFY(d.attemptDone());
    QVERIFY(!WaitOverlay::current());
    const QStringList shown = shownTexts();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().startsWith(QStringLiteral("连接数据库失败！详细信息：")), qPrintable(shown.first()));
    QVERIFY(d.dialog->isVisible());
}

void TestDatabaseDialog::closedWhileAnAttemptRunsPublishesNothing_data()
{
    QTest::addColumn<bool>("queryHeld");
    QTest::newRow("the login held") << false;
    QTest::newRow("the requests held after a good login") << true;
}

void TestDatabaseDialog::closedWhileAnAttemptRunsPublishesNothing()
{
    // The server holds the login (frozen), or answers it and then holds what follows (the
    // set-up FreeTDS sends after the login, then the account-set query). Either wait is the
    // attempt's: the main thread goes on. Closed meanwhile
    // (the overlay's "X", then 取消), the dialog goes at once: nobody waits for the attempt,
    // which goes on alone and, when the server answers after all, shows, stores and publishes
    // nothing.
    QFETCH(bool, queryHeld);
    QWidget mainWindow;
    DialogFixture d;
    d.loggedInFromTheMainWindow();
    // DBConfig holds another login than the context, so a save by the abandoned attempt would show
    // as a difference.
    const QStringList stored = d.storedLogin();
    AppContext& c = d.context();
    // Far beyond this test: only the thaw ends the wait.
    c.ErpQueryTimeout = 600;
    c.ErpLoginTimeout = 600;
    writeSoftId(c.AppDir, 65);
    const auto hold = [&d, queryHeld](bool on) {
        queryHeld ? d.f.erp.setRequestsFrozen(on) : d.f.erp.setFrozen(on);
    };
    // A failing QVERIFY returns from the middle of the test. Declared after the fixture, this
    // guard runs before its destructor, which would otherwise wait for an attempt that is still
    // held and end the program with qFatal after 60 s. Releasing twice does no harm on the normal
    // way out.
    const auto thaw = qScopeGuard([&hold] { hold(false); });
    hold(true);

    d.open(LaunchMode::FromMainWindow, &mainWindow);
    QTest::mouseClick(d.find<QPushButton>("BitBtn1"), Qt::LeftButton);
    // Goes on only when the server really holds something; closing earlier would test an attempt
    // that has not reached it.
    QTRY_VERIFY_WITH_TIMEOUT(d.f.erp.heldRequests() > 0, 20000);
    // Held before the login, or after the login test's own.
    QCOMPARE(d.f.erp.loginCount(), queryHeld ? 1 : 0);
    // A queued call that gets its turn while the server is silent shows that the main thread is
    // not blocked by the attempt.
    bool queuedCallRan = false;
    QTimer::singleShot(0, this, [&queuedCallRan] { queuedCallRan = true; });
    QTRY_VERIFY(queuedCallRan);
    QVERIFY(d.dialog->isVisible());
    QVERIFY(WaitOverlay::current());
    QVERIFY(!c.ErpLoginOk);
    WaitOverlay::current()->release();
    // Releasing the overlay uncovers the buttons although the attempt is still running. This click
    // must not start another one, which the count of exactly one lingering thread below confirms.
    QTest::mouseClick(d.find<QPushButton>("BitBtn1"), Qt::LeftButton); // one attempt at a time
    QTest::mouseClick(d.find<QPushButton>("BitBtn2"), Qt::LeftButton);
    QVERIFY(!d.dialog->isVisible());
    d.dialog.reset();
    QCOMPARE(LingeringThreads::running(), 1); // the server still holds the attempt
    QVERIFY(!WaitOverlay::current());

    hold(false);
    // The dialog no longer exists, so attemptDone() cannot be used; the thread count is what
    // remains to wait for.
    QVERIFY(QTest::qWaitFor([] { return LingeringThreads::running() == 0; }, 60000));
    QVERIFY(d.f.erp.loginCount() > 0); // the login went through after all
    QVERIFY(MessageBox::history().isEmpty());
    QVERIFY(!c.ErpLoginOk);
    QVERIFY(c.accountIds().isEmpty());
    // A successful login would have added the system database's definition; only the local
    // configuration's is there.
    QCOMPARE(d.module.registry().definitionNames(), QStringList{c.LocalCfgDefName});
    QCOMPARE(d.storedLogin(), stored);
    QCOMPARE(readSoftId(c.AppDir), 65);
    QVERIFY(!WaitOverlay::current());
}

void TestDatabaseDialog::storedProduct_data()
{
    QTest::addColumn<QByteArray>("configIni");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("hint");
    // Empty bytes mean that the test writes no config.ini of its own.
    QTest::newRow("no Soft_ID") << QByteArray() << -1 << QString();
    QTest::newRow("Soft_ID=220") << QByteArray("[Other]\r\nSoft_ID=220\r\n") << 5
                                 << QStringLiteral("*默认为KEL220_System");
    // A number that is not in the list leaves the box without a selection, index -1, and does not
    // fall back to the first entry.
    QTest::newRow("Soft_ID of no entry") << QByteArray("[Other]\r\nSoft_ID=77\r\n") << -1 << QString();
}

void TestDatabaseDialog::storedProduct()
{
    QFETCH(QByteArray, configIni);
    QFETCH(int, selected);
    QFETCH(QString, hint);
    DialogFixture d;
    if (!configIni.isEmpty())
        d.f.app.writeFile(QStringLiteral("config.ini"), configIni);
    // A stored product sets only the placeholder and tooltip. The name from the context must
    // survive, unlike when the user picks a product.
    d.context().DbName = QStringLiteral("TYPED");
    d.open(LaunchMode::FromMainWindow);
    QCOMPARE(d.find<QComboBox>("Edit5")->currentIndex(), selected);
    auto* database = d.find<QLineEdit>("Edit2");
    QCOMPARE(database->placeholderText(), hint);
    QCOMPARE(database->toolTip(), hint);
    QCOMPARE(database->text(), QStringLiteral("TYPED"));
}

void TestDatabaseDialog::choosingAProductFillsTheDatabaseName()
{
    DialogFixture d;
    d.open(LaunchMode::FromMainWindow);
    auto* database = d.find<QLineEdit>("Edit2");
    database->setText(QStringLiteral("typed by hand"));
    auto* products = d.find<QComboBox>("Edit5");
    products->setCurrentIndex(4);
    // Emitted by hand, because setCurrentIndex() does not send the signal of a user's choice. It
    // is this signal that overwrites the typed name: 122 gives KEL122_System.
    Q_EMIT products->activated(4);
    QCOMPARE(products->currentData().toInt(), 122);
    QCOMPARE(database->text(), QStringLiteral("KEL122_System"));
    QCOMPARE(database->placeholderText(), QStringLiteral("*默认为KEL122_System"));
    QCOMPARE(database->toolTip(), QStringLiteral("*默认为KEL122_System"));
    QVERIFY(d.focused("Edit2"));
}

void TestDatabaseDialog::inputChecks_data()
{
    QTest::addColumn<QStringList>("fields"); // Edit1, Edit2, Edit3
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    QTest::newRow("server") << QStringList{QString(), QStringLiteral("DB"), QStringLiteral("sa")}
                            << QStringLiteral("服务器不能为空，请重新输入！") << QStringLiteral("Edit1");
    // The user is empty too, yet the database message is expected: the checks run in field order
    // and stop at the first failure.
    QTest::newRow("database") << QStringList{QStringLiteral("host"), QString(), QString()}
                              << QStringLiteral("数据库名不能为空，请重新输入！") << QStringLiteral("Edit2");
    QTest::newRow("user") << QStringList{QStringLiteral("host"), QStringLiteral("DB"), QString()}
                          << QStringLiteral("用户名不能为空，请重新输入！") << QStringLiteral("Edit3");
    // Blanks are text: the attempt starts (and fails at the connection).
    QTest::newRow("blanks pass") << QStringList{QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(" ")}
                                 << QString() << QString();
}

void TestDatabaseDialog::inputChecks()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    DialogFixture d;
    d.open(LaunchMode::FromMainWindow);
    d.find<QComboBox>("Edit1")->setEditText(fields.at(0));
    d.find<QLineEdit>("Edit2")->setText(fields.at(1));
    d.find<QLineEdit>("Edit3")->setText(fields.at(2));
    d.find<QLineEdit>("Edit4")->clear(); // an empty password is no reason to refuse
    QTest::mouseClick(d.find<QPushButton>("BitBtn1"), Qt::LeftButton);
    // An empty message marks the row that passes the checks; it ends here, after the failed
    // connection.
    if (message.isEmpty()) {
        QVERIFY(d.attemptDone());
        QVERIFY(shownTexts().value(0).startsWith(QStringLiteral("连接数据库失败！")));
        return;
    }
    QCOMPARE(shownTexts(), QStringList{message});
    QCOMPARE(MessageBox::history().first().caption, QStringLiteral("提示"));
    QVERIFY(d.focused(qPrintable(focus)));
    QVERIFY(!d.dialog->attemptRunning());
    // A refused input does not count as a try, so connectTried() stays false.
    QVERIFY(!d.dialog->connectTried());
}

void TestDatabaseDialog::enterWalksThroughTheFields()
{
    DialogFixture d;
    d.open(LaunchMode::FromMainWindow);
    // The order in which Enter moves on: the product box Edit5 comes second, directly after the
    // server.
    const char* order[] = {"Edit1", "Edit5", "Edit2", "Edit3", "Edit4", "BitBtn1"};
    QVERIFY(d.focused(order[0]));
    // Six names make five steps, i from 0 to 4; the last press, in Edit4, must land on BitBtn1
    // without triggering it.
    for (int i = 0; i + 1 < 6; ++i) {
        QWidget* field = d.find<QWidget>(order[i]);
        // An editable combo box has a line edit inside, and the key is sent there. For one that is
        // not editable lineEdit() is null, and the box gets the key itself.
        if (auto* combo = qobject_cast<QComboBox*>(field); combo && combo->lineEdit())
            field = combo->lineEdit();
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY2(d.focused(order[i + 1]), order[i + 1]);
    }
    QVERIFY(!d.dialog->connectTried()); // Enter only moved the focus
    QVERIFY(d.dialog->isVisible());
    // By default an editable QComboBox adds its text to the list when Enter is pressed; the server
    // list must stay empty.
    QCOMPARE(d.find<QComboBox>("Edit1")->count(), 0);
}

void TestDatabaseDialog::draggingThePictureMovesTheDialog()
{
    DialogFixture d;
    d.open(LaunchMode::FromMainWindow);
    // The position is compared before and after, so the window must be on the screen before the
    // first drag.
    QVERIFY(QTest::qWaitForWindowExposed(d.dialog.get()));
    const auto drag = [&](const char* name, QPoint by) {
        QWidget* source = d.find<QWidget>(name);
        const QPoint start(30, 20);
        QTest::mousePress(source, Qt::LeftButton, {}, start);
        QTest::mouseMove(source, start + by);
        QTest::mouseRelease(source, Qt::LeftButton, {}, start + by);
    };
    const QPoint before = d.dialog->pos();
    drag("Image1", QPoint(60, 40));
    QTRY_COMPARE(d.dialog->pos(), before + QPoint(60, 40));
    drag("Label12", QPoint(-20, 10));
    // The moves add up: 60 - 20 = 40 across and 40 + 10 = 50 down from the starting position.
    QTRY_COMPARE(d.dialog->pos(), before + QPoint(40, 50));
    // An input field is no handle.
    drag("Edit2", QPoint(50, 50));
    QCOMPARE(d.dialog->pos(), before + QPoint(40, 50));
}

void TestDatabaseDialog::placement()
{
    QWidget mainWindow; // outlives the dialog it owns
    DialogFixture d;
    QVERIFY(d.context().FirstDbCfgDialog);
    mainWindow.setGeometry(40, 60, 964, 560);
    mainWindow.show();

    // The first dialog: on the screen's centre, without owner.
    d.open(LaunchMode::FromMainWindow, &mainWindow);
    // The main window was passed in, yet the first dialog must not take it as its parent.
    QCOMPARE(d.dialog->parentWidget(), nullptr);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::center() works in whole pixels, so rounding may shift the result by one.
    QVERIFY(qAbs(d.dialog->geometry().center().x() - screen.center().x()) <= 1);
    QTest::mouseClick(d.find<QPushButton>("BitBtn2"), Qt::LeftButton);
    QVERIFY(!d.dialog->isVisible());
    QCOMPARE(d.dialog->result(), int(QDialog::Rejected));
    // Cancelling is enough: the dialog no longer counts as the first even though no login was
    // made.
    QVERIFY(!d.context().FirstDbCfgDialog);

    // Every later one: on the main window, owned by it.
    d.open(LaunchMode::FromMainWindow, &mainWindow);
    QCOMPARE(d.dialog->parentWidget(), &mainWindow);
    // The limit of 2 allows one pixel of rounding in each direction, since manhattanLength() adds
    // both distances.
    QVERIFY((d.dialog->frameGeometry().center() - mainWindow.frameGeometry().center()).manhattanLength() <= 2);
    d.dialog->reject();
}

// The test class is declared in this .cpp, so the code moc generates for it is included after it;
// without that the build would fail at linking.
QTEST_MAIN(TestDatabaseDialog)
#include "tst_databasedialog.moc"
