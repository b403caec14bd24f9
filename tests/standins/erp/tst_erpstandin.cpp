// The ERP stand-in as its clients see it: tsql, and the FreeTDS ODBC driver through the program's
// own Qt SQL driver, connected and called as the program connects and calls.

#include "data/erp/accountsetlock.h"
#include "erpstandin.h"
#include "odbc/erpodbcdriver.h"
#include "odbcsandbox.h"
#include "ownloopbackaddress.h"
#include "tdsconstants.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using muhe::ErpOdbcDriver;
using muhe::standin::AccountSetRow;
using muhe::standin::ErpStandin;
using muhe::standin::ProcedureCall;
using muhe::standin::QueueRow;
using muhe::test::OdbcSandbox;

namespace {

const QString kUser = QStringLiteral("sa");
const QString kPassword = QStringLiteral("Secret#1");
const QString kSystemDb = QStringLiteral("ERPSYS");
// The two account databases differ in the parameter list of oa_mysms: twelve parameters in the
// first, eleven in the second. Tests decide whether to send the extra argument by comparing the
// database name with kFlagDb.
const QString kFlagDb = QStringLiteral("ACC_FLAG");   // oa_mysms declares @loginflag
const QString kPlainDb = QStringLiteral("ACC_PLAIN"); // oa_mysms without it

// The column order matters: readsAccountSets() and program() compare whole rows joined in this
// order. Of the four rows seeded in initTestCase(), the where clause leaves ids 1 and 2.
const QString kSysinfoQuery = QStringLiteral("select sysinfoid,srvpwd,srvuser,databasename,srvname,versionno,"
                                             "accountname from xt_sysinfo where useflag=0 and hideflag=0");
// Picks the open row with the lowest id that has had fewer than four attempts. A row with
// sendtimes 3 is still picked, one with 4 is passed over; queueQueries() checks both sides of that
// limit.
const QString kTopQuery =
    QStringLiteral("select top 1 * from oa_sms where billstate=0 and sendtimes<4 order by smsid asc");
// The answer lies in the number of rows, not in a value: one row where oa_mysms declares the
// parameter, none where it does not.
const QString kProbeQuery =
    QStringLiteral("select * from syscolumns where id =object_id('oa_mysms') and name='@loginflag'");

// The parameters in the order of their declaration, without @loginflag, which comes first where it
// exists. mySmsInputs() supplies the first ten in this order, and callMySms() binds the eleventh,
// @strMsg, itself. writeBack() compares the list with the logged names, so a changed order fails
// there.
const QStringList kDeclaredNames = {
    QStringLiteral("@iFlag"),         QStringLiteral("@iTbid"),       QStringLiteral("@strNo"),
    QStringLiteral("@strContent"),    QStringLiteral("@linkman"),     QStringLiteral("@billtype"),
    QStringLiteral("@referbilltype"), QStringLiteral("@referbillid"), QStringLiteral("@iOperatorid"),
    QStringLiteral("@remark"),        QStringLiteral("@strMsg"),
};

// What callMySms() brings back. `executed` speaks of the call alone: if the commit fails
// afterwards it stays true and `error` is filled, so a caller who needs the whole write-back to
// have worked checks both, as writeBack() does. The return status and the message are set only
// after a successful call.
struct CallResult {
    bool executed = false;
    QString error;
    QVariant returnStatus;
    QString message; // @strMsg
};

} // namespace

class TestErpStandin : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test finds a data function by its name, the test's name plus _data, and runs the test
    // once for each row, with init() before and cleanup() after every run.
    void tsql_data();
    void tsql();
    void login_data();
    void login();
    void readsAccountSets();
    void textRoundTrip_data();
    void textRoundTrip();
    void queueQueries();
    void textSize();
    void tds73();
    void serverProperties();
    void loginFlagProbe_data();
    void loginFlagProbe();
    void writeBack_data();
    void writeBack();
    void wrongArgumentCount_data();
    void wrongArgumentCount();
    void rolledBackCall_data();
    void rolledBackCall();
    void failedStatementKeepsConnection_data();
    void failedStatementKeepsConnection();
    void closeAfterLogin();
    void delayedAnswerCancelled();
    void frozenServer();
    void manyConnectionsAtOnce();
    void stopClosesConnections();
    void appLocks_data();
    void appLocks();
    void appLockEndsWithItsSession();
    void program();
    void encryptionAgreement_data();
    void encryptionAgreement();

private:
    // This name hides QObject::connect inside the class; connecting a signal here would need the
    // qualified name.
    QSqlDatabase connect(const QString& database, const QString& password = kPassword, int queryTimeout = 30,
                         const QString& driver = QString::fromLatin1(ErpOdbcDriver::kName),
                         const QString& extra = QString());
    CallResult callMySms(QSqlDatabase& db, const QVariantList& inputs, bool commit, const QString& alsoRun = {});
    QVariantList mySmsInputs(bool withLoginFlag, int flag, int smsid) const;
    QString runTsql(const QString& password, const QString& database, const QString& input, quint16 port = 0,
                    const QString& host = QStringLiteral("127.0.0.1"));

    QTemporaryDir m_dataDir;
    std::unique_ptr<OdbcSandbox> m_sandbox;
    std::unique_ptr<ErpStandin> m_standin;
    // Names handed out by connect() and not yet removed by cleanup(). The size of the list also
    // gives the next name its number: erp0, erp1 and so on.
    QStringList m_connections;
};

// If a check fails here, Qt Test runs none of the test functions, so they may take the databases,
// the login and the running server for granted.
void TestErpStandin::initTestCase()
{
    QVERIFY(m_dataDir.isValid());
    m_sandbox = std::make_unique<OdbcSandbox>();
    QVERIFY2(m_sandbox->error().isEmpty(), qPrintable(m_sandbox->error()));
    ErpOdbcDriver::registerDriver();

    // The login, the databases and the account sets are made before start(), so no client can meet
    // a half-seeded server.
    m_standin = std::make_unique<ErpStandin>(m_dataDir.path());
    QVERIFY(m_standin->addLogin(kUser, kPassword));
    QVERIFY(m_standin->createSystemDatabase(kSystemDb));
    QVERIFY(m_standin->createAccountDatabase(kFlagDb, true));
    QVERIFY(m_standin->createAccountDatabase(kPlainDb, false));
    // Builds rows that differ in id, name, database and the two flags; server, login and version
    // are the same in each.
    const auto row = [](int id, const QString& name, const QString& db, int useflag, int hideflag) {
        return AccountSetRow{
            id, name, QStringLiteral("127.0.0.1"), db, kUser, kPassword, QStringLiteral("10.5"), useflag, hideflag};
    };
    // Two rows to be read and two to be left out, one for each flag: id 3 has useflag 1 and id 4
    // has hideflag 1. The emoji in the second name needs a surrogate pair in UTF-16, so reading
    // the account sets also covers characters beyond the basic plane.
    QVERIFY(m_standin->addAccountSet(kSystemDb, row(1, QStringLiteral("总公司"), kFlagDb, 0, 0)));
    QVERIFY(m_standin->addAccountSet(kSystemDb, row(2, QStringLiteral("分公司😀"), kPlainDb, 0, 0)));
    QVERIFY(m_standin->addAccountSet(kSystemDb, row(3, QStringLiteral("停用"), kPlainDb, 1, 0)));
    QVERIFY(m_standin->addAccountSet(kSystemDb, row(4, QStringLiteral("隐藏"), kPlainDb, 0, 1)));

    // Port 0 lets the system choose a free port, which keeps parallel test runs apart; port() then
    // tells the one chosen.
    QString error;
    QVERIFY2(m_standin->start(0, &error), qPrintable(error));
    QVERIFY(m_standin->port() != 0);
}

// Emptying the queue and the call log lets tests use fixed ids and exact counts.
// failedStatementKeepsConnection(), for one, enqueues id 1 again for each of its rows. Tables that
// a test creates for itself are not touched, so those tests drop them before creating them.
void TestErpStandin::init()
{
    for (const QString& db : {kFlagDb, kPlainDb}) {
        QVERIFY(m_standin->exec(db, QStringLiteral("delete from oa_sms; delete from standin_call_params; "
                                                   "delete from standin_calls")));
    }
}

// Runs after a failed check too, when the rest of the test function has been skipped; that is why
// the switches are reset here and not just at the end of each test. The freeze and the delay are
// lifted before the connections close, so that closing does not meet a server that holds its
// answers.
void TestErpStandin::cleanup()
{
    m_standin->setRejectLogins(false);
    m_standin->setCloseAfterLogin(false);
    m_standin->setDelayMs(0);
    m_standin->setProcedureFails(kFlagDb, false);
    m_standin->setProcedureFails(kPlainDb, false);
    m_standin->setFrozen(false);
    m_standin->setTdsVersion(muhe::standin::tds::kTdsVersion74);
    // The `false` keeps database() from opening a closed connection again just to close it. The
    // temporary handle is gone at the end of that statement, as removeDatabase() needs: it warns
    // and leaves queries unusable if a handle is still alive.
    for (const QString& name : std::as_const(m_connections)) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    m_connections.clear();
}

// Registers and configures a connection without opening it, because several tests expect open() to
// fail and want to see the error. The caller's handle is local to the test function, so none is
// left when cleanup() removes the name.
QSqlDatabase TestErpStandin::connect(const QString& database, const QString& password, int queryTimeout,
                                     const QString& driver, const QString& extra)
{
    const QString name = QStringLiteral("erp%1").arg(m_connections.size());
    m_connections.append(name);
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
    db.setDatabaseName(OdbcSandbox::connectionString(m_standin->port(), database, kUser, password, extra));
    // The same number goes into both time-outs, so a test that asks for one second gets it for the
    // login as well as for queries. The options are those of the program's driver; QODBC is given
    // none.
    db.setConnectOptions(driver == QLatin1String(ErpOdbcDriver::kName)
                             ? ErpOdbcDriver::connectOptions(queryTimeout, queryTimeout)
                             : QString());
    return db;
}

// Values for every parameter but @strMsg: ten, or eleven with the login flag in front. The numbers
// 5 to 8 differ from one another so that two swapped arguments show up when writeBack() compares
// them by position.
QVariantList TestErpStandin::mySmsInputs(bool withLoginFlag, int flag, int smsid) const
{
    QVariantList inputs;
    if (withLoginFlag)
        inputs << 1;
    inputs << flag << smsid << QStringLiteral("13800000000") << QStringLiteral("您好😀，验证码 1234")
           << QStringLiteral("张三") << 5 << 6 << 7 << 8 << QStringLiteral("备注");
    return inputs;
}

// The program's write-back: transaction, the @loginflag probe, {? = call oa_mysms(...)}, then
// commit (or rollback). `alsoRun` runs in the same transaction before the call.
CallResult TestErpStandin::callMySms(QSqlDatabase& db, const QVariantList& inputs, bool commit, const QString& alsoRun)
{
    CallResult result;
    if (!db.transaction()) {
        result.error = db.lastError().text();
        return result;
    }
    {
        // The block ends the probe's statement before the call is prepared on the same connection.
        QSqlQuery probe(db);
        probe.setForwardOnly(true);
        if (!probe.exec(kProbeQuery)) {
            result.error = probe.lastError().text();
            return result;
        }
        // Only the reading matters here, not the rows: without multiple active result sets a
        // connection serves one open result at a time, so this one is read to its end before the
        // next statement.
        while (probe.next()) {
        }
        if (!alsoRun.isEmpty() && !probe.exec(alsoRun)) {
            result.error = probe.lastError().text();
            return result;
        }
    }
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // One mark for each input and one for @strMsg. With ten inputs that makes eleven inside
        // the parentheses, and the mark for the return status before the equals sign brings the
        // statement to twelve.
        QStringList marks(inputs.size() + 1, QStringLiteral("?"));
        if (!q.prepare(QStringLiteral("{? = call oa_mysms(%1)}").arg(marks.join(u',')))) {
            result.error = q.lastError().text();
            return result;
        }
        // Position 0 is the return status, the inputs follow from 1, and @strMsg comes last: with
        // ten inputs they sit at 1 to 10 and the message at 11. The message is bound both ways
        // because the procedure expects it as an argument and also answers in it.
        q.bindValue(0, 0, QSql::Out);
        for (int i = 0; i < inputs.size(); ++i)
            q.bindValue(i + 1, inputs[i]);
        q.bindValue(static_cast<int>(inputs.size()) + 1, QString(), QSql::InOut);
        result.executed = q.exec();
        if (result.executed) {
            result.returnStatus = q.boundValue(0);
            result.message = q.boundValue(static_cast<int>(inputs.size()) + 1).toString();
        } else {
            result.error = q.lastError().text();
        }
    }
    // Runs after a failed call too, so the transaction ends either way. An error of the call is
    // kept in preference to one of the commit or rollback, since it came first and explains more.
    if (!(commit ? db.commit() : db.rollback()) && result.error.isEmpty())
        result.error = db.lastError().text();
    return result;
}

QString TestErpStandin::runTsql(const QString& password, const QString& database, const QString& input, quint16 port,
                                const QString& host)
{
    QProcess tsql;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // tsql converts its input and output by the locale. A UTF-8 locale lets Chinese text and emoji
    // pass through the pipes whatever the environment of the test run is.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    tsql.setProcessEnvironment(environment);
    // Login failures and server messages may come on the error channel; merged, they are part of
    // the returned text.
    tsql.setProcessChannelMode(QProcess::MergedChannels);
    tsql.start(QStringLiteral("tsql"),
               {QStringLiteral("-H"), host, QStringLiteral("-p"), QString::number(port ? port : m_standin->port()),
                QStringLiteral("-U"), kUser, QStringLiteral("-P"), password, QStringLiteral("-D"), database});
    if (!tsql.waitForStarted(10000))
        return QStringLiteral("tsql did not start: %1").arg(tsql.errorString());
    // `go` on a line of its own sends the batch. The input may hold further `go` lines and so be
    // several batches, with this last one sending whatever remains.
    tsql.write((input + QStringLiteral("\ngo\nexit\n")).toUtf8());
    tsql.closeWriteChannel();
    // The second wait collects the killed process, so that the QProcess is not destroyed while it
    // still runs.
    if (!tsql.waitForFinished(30000)) {
        tsql.kill();
        tsql.waitForFinished();
        return QStringLiteral("tsql did not finish");
    }
    return QString::fromUtf8(tsql.readAll());
}

void TestErpStandin::tsql_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("reads xt_sysinfo") << kPassword << kSystemDb << kSysinfoQuery << QStringLiteral("分公司😀");
    // tsql asks for us_english, and the server answers in it.
    QTest::newRow("wrong password") << QStringLiteral("wrong") << kSystemDb << QStringLiteral("select 1")
                                    << QStringLiteral("Login failed for user 'sa'.");
    QTest::newRow("unknown database") << kPassword << QStringLiteral("NOPE") << QStringLiteral("select 1")
                                      << QStringLiteral(
                                             "Cannot open database \"NOPE\" requested by the login. The login failed.");
    // The statement text, the declaration and the value arrive as three arguments: 41 + 1 gives
    // 42. The number 42 does not occur in the input, so finding it means that the server worked it
    // out.
    QTest::newRow("sp_executesql with a parameter")
        << kPassword << kPlainDb << QStringLiteral("exec sp_executesql N'select @a + 1 as answer', N'@a int', @a = 41")
        << QStringLiteral("42");
    // The insert and the select are separate batches, so the second one reads what the first left
    // in the table.
    QTest::newRow("seeds a queue row")
        << kPassword << kPlainDb
        << QStringLiteral("insert into oa_sms(smsid, mobile, content) values(900, '13900000000', N'中文😀')\ngo\n"
                          "select content from oa_sms where smsid = 900")
        << QStringLiteral("中文😀");
}

void TestErpStandin::tsql()
{
    QFETCH(QString, password);
    QFETCH(QString, database);
    QFETCH(QString, input);
    QFETCH(QString, expected);

    const QString output = runTsql(password, database, input);
    QVERIFY2(output.contains(expected), qPrintable(output));
    if (QByteArray(QTest::currentDataTag()) == "seeds a queue row") {
        const QList<QueueRow> rows = m_standin->queue(kPlainDb);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].smsid, 900);
        QCOMPARE(rows[0].content, QStringLiteral("中文😀"));
        QCOMPARE(rows[0].billstate, 0); // the column defaults
    }
}

void TestErpStandin::login_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("database");
    QTest::addColumn<bool>("rejectAll");
    QTest::addColumn<QString>("language");      // what goes into the connection string's Language=
    QTest::addColumn<QString>("expectedError"); // empty: the login succeeds

    // FreeTDS asks for us_english unless told; with Language= empty it asks for none, as the
    // Windows driver does, and a Chinese server words its messages in Chinese.
    const QString english = QStringLiteral("us_english");
    const QString none;
    QTest::newRow("good") << kPassword << kSystemDb << false << english << QString();
    // Database names are matched without regard to case, while the password two rows on differs in
    // the case of one letter and is refused.
    QTest::newRow("database name in another case")
        << kPassword << QStringLiteral("erpsys") << false << english << QString();
    QTest::newRow("wrong password, us_english")
        << QStringLiteral("secret#1") << kSystemDb << false << english << QStringLiteral("Login failed for user 'sa'.");
    QTest::newRow("wrong password, no language")
        << QStringLiteral("secret#1") << kSystemDb << false << none << QStringLiteral("用户 'sa' 登录失败。");
    QTest::newRow("unknown database, us_english")
        << kPassword << QStringLiteral("NOPE") << false << english
        << QStringLiteral("Cannot open database \"NOPE\" requested by the login. The login failed.");
    QTest::newRow("unknown database, no language") << kPassword << QStringLiteral("NOPE") << false << none
                                                   << QStringLiteral("无法打开登录所请求的数据库 \"NOPE\"。登录失败。");
    // A name that holds a path gets the same answer as an unknown database. The expected text
    // stops before the name, as contains() needs only the beginning.
    QTest::newRow("database name leaving the data folder")
        << kPassword << QStringLiteral("../ERPSYS") << false << none << QStringLiteral("无法打开登录所请求的数据库");
    QTest::newRow("all logins rejected") << kPassword << kSystemDb << true << english
                                         << QStringLiteral("Login failed for user 'sa'.");
}

void TestErpStandin::login()
{
    QFETCH(QString, password);
    QFETCH(QString, database);
    QFETCH(bool, rejectAll);
    QFETCH(QString, language);
    QFETCH(QString, expectedError);

    // Has to be set before open(), since the login is where it takes effect; cleanup() turns it
    // off again.
    m_standin->setRejectLogins(rejectAll);
    const int loginsBefore = m_standin->loginCount();
    QSqlDatabase db = connect(database, password, 30, QString::fromLatin1(ErpOdbcDriver::kName),
                              QStringLiteral("Language=%1;").arg(language));
    const bool opened = db.open();
    QCOMPARE(m_standin->lastLogin().language, language);
    if (expectedError.isEmpty()) {
        QVERIFY2(opened, qPrintable(db.lastError().text()));
        // The counter goes up for accepted logins only; the other branch checks that a refused one
        // leaves it as it was.
        QCOMPARE(m_standin->loginCount(), loginsBefore + 1);
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // Four is the number of seeded rows, the hidden and the disabled one included, as this
        // query does not filter. Reading them also shows that the login landed in the system
        // database, in whatever case its name was given.
        QVERIFY2(q.exec(QStringLiteral("select count(*) from xt_sysinfo")), qPrintable(q.lastError().text()));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 4);
    } else {
        QVERIFY(!opened);
        QVERIFY2(db.lastError().text().contains(expectedError), qPrintable(db.lastError().text()));
        QCOMPARE(m_standin->loginCount(), loginsBefore);
    }
}

void TestErpStandin::readsAccountSets()
{
    QSqlDatabase db = connect(kSystemDb);
    QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QVERIFY2(q.exec(kSysinfoQuery), qPrintable(q.lastError().text()));
    QStringList rows;
    while (q.next()) {
        QStringList fields;
        for (int i = 0; i < 7; ++i)
            fields << q.value(i).toString();
        rows << fields.join(u'|');
    }
    // Comparing whole lists checks the number and the order of the rows along with their fields.
    QCOMPARE(rows, QStringList({QStringLiteral("1|Secret#1|sa|ACC_FLAG|127.0.0.1|10.5|总公司"),
                                QStringLiteral("2|Secret#1|sa|ACC_PLAIN|127.0.0.1|10.5|分公司😀")}));
}

void TestErpStandin::textRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("asVarchar"); // what a varchar column of code page 936 keeps of it
    QTest::newRow("chinese") << QStringLiteral("中文短信内容") << QStringLiteral("中文短信内容");
    // An emoji takes two UTF-16 units but becomes a single '?', so the conversion has to go by
    // characters and not by units. In the mixed row two emoji give two question marks, while the
    // full-width punctuation exists in code page 936 and stays.
    QTest::newRow("emoji") << QStringLiteral("😀") << QStringLiteral("?");
    QTest::newRow("mixed") << QStringLiteral("您好 Hello 😀👍 123，（全角）")
                           << QStringLiteral("您好 Hello ?? 123，（全角）");
    QTest::newRow("quote") << QStringLiteral("it's 中文") << QStringLiteral("it's 中文");
}

// Text read from a column, written through a bound parameter and matched by one, in nvarchar and
// varchar columns: nvarchar keeps every character; varchar, as on a Chinese SQL Server, keeps what
// code page 936 has and turns the rest into '?'.
void TestErpStandin::textRoundTrip()
{
    QFETCH(QString, text);
    QFETCH(QString, asVarchar);

    const int smsid = m_standin->enqueue(kPlainDb, QStringLiteral("13800000000"), text);
    QVERIFY(smsid > 0);
    // init() does not remove this table, so it is dropped and created anew for each data row.
    QVERIFY(m_standin->exec(kPlainDb, QStringLiteral("drop table if exists texts; "
                                                     "create table texts(id int, n nvarchar(50), v varchar(50))")));

    QSqlDatabase db = connect(kPlainDb);
    QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        QVERIFY2(q.exec(kTopQuery), qPrintable(q.lastError().text()));
        QVERIFY(q.next());
        QCOMPARE(q.value(QStringLiteral("content")).toString(), text);
    }
    {
        QSqlQuery insert(db);
        insert.setForwardOnly(true);
        QVERIFY(insert.prepare(QStringLiteral("insert into texts(id, n, v) values(?, ?, ?)")));
        insert.addBindValue(1);
        insert.addBindValue(text);
        insert.addBindValue(text);
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
    }
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // The text is bound twice, once to find the queue row in the subselect and once to find
        // the row in `texts`. Both comparisons are with columns that keep every character, so the
        // emoji rows find themselves; column v, which holds '?' by then, is only read.
        QVERIFY(q.prepare(QStringLiteral("select n, v, (select content from oa_sms where content = ?) from texts "
                                         "where n = ?")));
        q.addBindValue(text);
        q.addBindValue(text);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), text);
        QCOMPARE(q.value(1).toString(), asVarchar);
        QCOMPARE(q.value(2).toString(), text);
    }
}

// As SQL Server does, (max) values go out up to the session's TEXTSIZE, 4096 bytes until the
// client asks for more: a client that does not ask reads long texts cut.
void TestErpStandin::textSize()
{
    const QString body(3000, u'长'); // 6000 bytes of UTF-16
    QVERIFY(m_standin->exec(kPlainDb, QStringLiteral("drop table if exists longtexts; create table longtexts(body "
                                                     "nvarchar(max)); insert into longtexts values('%1')")
                                          .arg(body)));
    QSqlDatabase db = connect(kPlainDb);
    QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const QString select = QStringLiteral("select body from longtexts");
    QVERIFY2(q.exec(select) && q.next(), qPrintable(q.lastError().text()));
    // 4096 bytes at two bytes a character are 2048 characters, so 952 of the 3000 are missing.
    QCOMPARE(q.value(0).toString(), body.left(2048));
    // The setting belongs to the session, so it holds for the next select on the same connection,
    // which then brings the whole text.
    QVERIFY(q.exec(QStringLiteral("set textsize 2147483647")));
    QVERIFY2(q.exec(select) && q.next(), qPrintable(q.lastError().text()));
    QCOMPARE(q.value(0).toString(), body);
}

// SQL Server 2008 R2 answers TDS 7.3 to a client that asks for 7.4; FreeTDS goes on in 7.3.
void TestErpStandin::tds73()
{
    // Set before the connection opens, because the version is agreed during the login; cleanup()
    // goes back to 7.4.
    m_standin->setTdsVersion(muhe::standin::tds::kTdsVersion73);
    QVERIFY(m_standin->enqueue(kPlainDb, QStringLiteral("13800000000"), QStringLiteral("七点三"), 5) == 5);
    QSqlDatabase db = connect(kPlainDb);
    QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QVERIFY2(q.exec(kTopQuery) && q.next(), qPrintable(q.lastError().text()));
    QCOMPARE(q.value(QStringLiteral("content")).toString(), QStringLiteral("七点三"));
    // The result has not been read to its end. finish() gives it up so that the transaction and
    // the call can use the same connection.
    q.finish();
    const CallResult call = callMySms(db, mySmsInputs(false, 1, 5), true);
    QVERIFY2(call.executed, qPrintable(call.error));
    QCOMPARE(m_standin->queue(kPlainDb).value(0).billstate, 1);
}

// What a client may ask of the server itself: its machine's name and the code page of the
// database's collation.
void TestErpStandin::serverProperties()
{
    m_standin->setMachineName(QStringLiteral("ERPSRV"));
    QSqlDatabase db = connect(kPlainDb);
    QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The inner calls go from the current database to its collation and from there to the code
    // page: 936, the one that decides in textRoundTrip() what a varchar column keeps. The casts
    // turn the variants that these functions return into plain types.
    QVERIFY2(q.exec(QStringLiteral("select cast(serverproperty('MachineName') as nvarchar(128)), @@servername, "
                                   "cast(collationproperty(cast(databasepropertyex(db_name(), 'Collation') as "
                                   "nvarchar(128)), 'CodePage') as int), @@language")) &&
                 q.next(),
             qPrintable(q.lastError().text()));
    QCOMPARE(q.value(0).toString(), QStringLiteral("ERPSRV"));
    QCOMPARE(q.value(1).toString(), QStringLiteral("ERPSRV"));
    QCOMPARE(q.value(2).toInt(), 936);
    QCOMPARE(q.value(3).toString(), QStringLiteral("us_english")); // what FreeTDS asked for
    // cleanup() does not touch the machine name, so the test sets it back itself.
    m_standin->setMachineName(QStringLiteral("ERPSTANDIN"));
}

void TestErpStandin::queueQueries()
{
    // Four rows of which the query may pick two: 10 is already sent, 11 has used up its four
    // attempts, 57 and 12 are open. Row 57 is enqueued before 12, so an answer in order of
    // insertion would give 57; the right one, by id, is 12.
    QVERIFY(m_standin->enqueue(kFlagDb, QStringLiteral("1"), QStringLiteral("sent"), 10, 0, 1) == 10);
    QVERIFY(m_standin->enqueue(kFlagDb, QStringLiteral("2"), QStringLiteral("given up"), 11, 4, 0) == 11);
    QVERIFY(m_standin->enqueue(kFlagDb, QStringLiteral("4"), QStringLiteral("later"), 57, 0, 0) == 57);
    QVERIFY(m_standin->enqueue(kFlagDb, QStringLiteral("3"), QStringLiteral("next"), 12, 3, 0) == 12);

    QSqlDatabase db = connect(kFlagDb);
    QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QVERIFY2(q.exec(kTopQuery), qPrintable(q.lastError().text()));
    QVERIFY(q.next());
    QCOMPARE(q.value(QStringLiteral("smsid")).toInt(), 12);
    QCOMPARE(q.value(QStringLiteral("mobile")).toString(), QStringLiteral("3"));
    QCOMPARE(q.value(QStringLiteral("sendtimes")).toInt(), 3);
    QVERIFY(!q.next());

    QVERIFY2(q.exec(QStringLiteral("select sendtimes from oa_sms where smsid=11")), qPrintable(q.lastError().text()));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 4);
    // No row has this id. An empty result is a success without rows, not an error, so exec() must
    // return true and next() false.
    QVERIFY2(q.exec(QStringLiteral("select sendtimes from oa_sms where smsid=58")), qPrintable(q.lastError().text()));
    QVERIFY(!q.next());

    // A prepared statement executed again (the driver unprepares and prepares anew each time).
    QSqlQuery prepared(db);
    prepared.setForwardOnly(true);
    QVERIFY(prepared.prepare(QStringLiteral("select sendtimes, content from oa_sms where smsid = ?")));
    const QList<std::pair<int, int>> expected = {{11, 4}, {12, 3}, {57, 0}};
    // After each exec() addBindValue() starts again at the first mark, so every round binds its
    // own id.
    for (const auto& [smsid, sendtimes] : expected) {
        prepared.addBindValue(smsid);
        QVERIFY2(prepared.exec(), qPrintable(prepared.lastError().text()));
        QVERIFY(prepared.next());
        QCOMPARE(prepared.value(0).toInt(), sendtimes);
    }
}

void TestErpStandin::loginFlagProbe_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<int>("rows");
    QTest::newRow("declared with @loginflag") << kFlagDb << 1;
    QTest::newRow("declared without") << kPlainDb << 0;
    // Here too the query has to succeed and find nothing; a failure would be told apart by the
    // check on exec().
    QTest::newRow("system database") << kSystemDb << 0;
}

void TestErpStandin::loginFlagProbe()
{
    QFETCH(QString, database);
    QFETCH(int, rows);

    QSqlDatabase db = connect(database);
    QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QVERIFY2(q.exec(kProbeQuery), qPrintable(q.lastError().text()));
    int found = 0;
    while (q.next()) {
        ++found;
        QCOMPARE(q.value(QStringLiteral("name")).toString(), QStringLiteral("@loginflag"));
    }
    QCOMPARE(found, rows);
}

void TestErpStandin::writeBack_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<int>("flag");
    QTest::addColumn<int>("sendtimes");
    QTest::addColumn<int>("expectedBillstate");
    QTest::addColumn<int>("expectedSendtimes");

    // The rows show what @iFlag does. With 1 the row is closed as sent and the attempts stay as
    // they were. With 2 an attempt is counted and the row stays open: 1 becomes 2. With 3 an
    // attempt is counted and the row is closed with billstate 2: 3 becomes 4.
    QTest::newRow("sent, with @loginflag") << kFlagDb << 1 << 2 << 1 << 2;
    QTest::newRow("sent, without @loginflag") << kPlainDb << 1 << 0 << 1 << 0;
    QTest::newRow("failed attempt") << kFlagDb << 2 << 1 << 0 << 2;
    QTest::newRow("given up") << kPlainDb << 3 << 3 << 2 << 4;
}

void TestErpStandin::writeBack()
{
    QFETCH(QString, database);
    QFETCH(int, flag);
    QFETCH(int, sendtimes);
    QFETCH(int, expectedBillstate);
    QFETCH(int, expectedSendtimes);

    const bool withLoginFlag = database == kFlagDb;
    const int smsid =
        m_standin->enqueue(database, QStringLiteral("13800000000"), QStringLiteral("内容"), -1, sendtimes);
    const int other =
        m_standin->enqueue(database, QStringLiteral("13900000000"), QStringLiteral("别的"), -1, sendtimes);
    QVERIFY(smsid > 0 && other > smsid);

    QSqlDatabase db = connect(database);
    QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    const QVariantList inputs = mySmsInputs(withLoginFlag, flag, smsid);
    const CallResult result = callMySms(db, inputs, true);
    QVERIFY2(result.executed && result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(result.returnStatus.toInt(), 0);
    QCOMPARE(result.message, QStringLiteral("成功"));

    const QList<QueueRow> rows = m_standin->queue(database);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].billstate, expectedBillstate);
    QCOMPARE(rows[0].sendtimes, expectedSendtimes);
    QCOMPARE(rows[1].billstate, 0); // only the row named by @iTbid
    QCOMPARE(rows[1].sendtimes, sendtimes);

    const QList<ProcedureCall> calls = m_standin->procedureCalls(database);
    QCOMPARE(calls.size(), 1);
    QStringList expectedNames = kDeclaredNames;
    if (withLoginFlag)
        expectedNames.prepend(QStringLiteral("@loginflag"));
    QCOMPARE(calls[0].names, expectedNames);
    QCOMPARE(calls[0].has(QStringLiteral("@loginflag")), withLoginFlag);
    // Values and names run in parallel, so the position stands for the parameter. They are
    // compared as text because a number need not come back in the type it was sent in. The loop
    // covers the inputs; @strMsg comes after them and is left out.
    for (int i = 0; i < inputs.size(); ++i)
        QCOMPARE(calls[0].values[i].toString(), inputs[i].toString());
    // The name is written in capitals on purpose: looking up a logged argument ignores case.
    QCOMPARE(calls[0].value(QStringLiteral("@ITBID")).toInt(), smsid);

    // The next write-back on the same (pooled) connection starts a transaction of its own.
    const CallResult again = callMySms(db, mySmsInputs(withLoginFlag, 1, other), true);
    QVERIFY2(again.executed && again.error.isEmpty(), qPrintable(again.error));
    QCOMPARE(m_standin->queue(database).value(1).billstate, 1);
    QCOMPARE(m_standin->procedureCalls(database).size(), 2);
}

void TestErpStandin::wrongArgumentCount_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<bool>("sendLoginFlag");
    QTest::addColumn<QString>("expectedError");
    // mySmsInputs() puts a login flag in front although this database does not declare one, so
    // twelve arguments meet eleven parameters.
    QTest::newRow("too many") << kPlainDb << true
                              << QStringLiteral("Procedure or function oa_mysms has too many arguments specified.");
    // Eleven arguments meet twelve parameters. As they are matched by position, each one moves up
    // a place and it is the last parameter, @strMsg, that gets nothing, although the value left
    // out was the login flag. That is why the message names @strMsg.
    QTest::newRow("too few") << kFlagDb << false
                             << QStringLiteral(
                                    "Procedure or function 'oa_mysms' expects parameter '@strMsg', which was not "
                                    "supplied.");
}

void TestErpStandin::wrongArgumentCount()
{
    QFETCH(QString, database);
    QFETCH(bool, sendLoginFlag);
    QFETCH(QString, expectedError);

    const int smsid = m_standin->enqueue(database, QStringLiteral("13800000000"), QStringLiteral("内容"));
    QSqlDatabase db = connect(database);
    QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    const CallResult result = callMySms(db, mySmsInputs(sendLoginFlag, 1, smsid), true);
    QVERIFY(!result.executed);
    QVERIFY2(result.error.contains(expectedError), qPrintable(result.error));
    QCOMPARE(m_standin->queue(database).value(0).billstate, 0);
    // A call with the wrong number of arguments is turned down before it is logged. A call whose
    // procedure raises an error is logged, as rolledBackCall() shows.
    QVERIFY(m_standin->procedureCalls(database).isEmpty());

    // The connection goes on.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QVERIFY2(q.exec(kTopQuery), qPrintable(q.lastError().text()));
    QVERIFY(q.next());
}

void TestErpStandin::rolledBackCall_data()
{
    QTest::addColumn<bool>("procedureFails");
    QTest::newRow("procedure raises an error") << true;
    QTest::newRow("procedure succeeds") << false;
}

// Whatever happened inside a rolled-back transaction, the queue row is as before; the call log
// still shows that the call arrived.
void TestErpStandin::rolledBackCall()
{
    QFETCH(bool, procedureFails);

    const int smsid = m_standin->enqueue(kFlagDb, QStringLiteral("13800000000"), QStringLiteral("内容"), -1, 1);
    m_standin->setProcedureFails(kFlagDb, procedureFails);
    QSqlDatabase db = connect(kFlagDb);
    QVERIFY2(db.open(), qPrintable(db.lastError().text()));

    // The extra update sets sendtimes to 9 before the call, and flag 3 would close the row. The
    // rollback has to undo both, so the checks below expect the enqueued values again: one attempt
    // and billstate 0.
    const CallResult result = callMySms(db, mySmsInputs(true, 3, smsid), false,
                                        QStringLiteral("update oa_sms set sendtimes = 9 where smsid = %1").arg(smsid));
    QCOMPARE(result.executed, !procedureFails);
    if (procedureFails)
        QVERIFY2(result.error.contains(QStringLiteral("oa_mysms")), qPrintable(result.error));

    const QueueRow row = m_standin->queue(kFlagDb).value(0);
    QCOMPARE(row.sendtimes, 1);
    QCOMPARE(row.billstate, 0);
    QCOMPARE(m_standin->procedureCalls(kFlagDb).size(), 1);
}

void TestErpStandin::failedStatementKeepsConnection_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("forwardOnly");
    QTest::addColumn<QString>("expectedError");
    QTest::newRow("unknown table") << QStringLiteral("select * from nosuch") << true
                                   << QStringLiteral("Invalid object name 'nosuch'.");
    QTest::newRow("syntax") << QStringLiteral("select * from where") << true << QStringLiteral("syntax error");
    // Relies on the row with id 1 that the test function enqueues before it runs the statement.
    QTest::newRow("duplicate key") << QStringLiteral("insert into oa_sms(smsid) values(1)") << true
                                   << QStringLiteral("UNIQUE constraint failed");
    QTest::newRow("unknown procedure") << QStringLiteral("exec sp_nothing 1") << true
                                       << QStringLiteral("Could not find stored procedure 'sp_nothing'.");
    // Without setForwardOnly QODBC asks for a server cursor, which the stand-in does not offer.
    QTest::newRow("scrollable query through QODBC")
        << kTopQuery << false << QStringLiteral("use forward-only statements");
}

void TestErpStandin::failedStatementKeepsConnection()
{
    QFETCH(QString, sql);
    QFETCH(bool, forwardOnly);
    QFETCH(QString, expectedError);

    QCOMPARE(m_standin->enqueue(kPlainDb, QStringLiteral("13800000000"), QStringLiteral("内容"), 1), 1);
    // The row without forward-only goes through Qt's own ODBC driver. The query after the failure
    // is forward-only in every case, so it must work on that connection too.
    QSqlDatabase db = forwardOnly ? connect(kPlainDb) : connect(kPlainDb, kPassword, 30, QStringLiteral("QODBC"));
    QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    {
        QSqlQuery failing(db);
        failing.setForwardOnly(forwardOnly);
        QVERIFY(!failing.exec(sql));
        QVERIFY2(failing.lastError().text().contains(expectedError), qPrintable(failing.lastError().text()));
    }

    // The same connection is used on purpose: a new one would say nothing about what the failed
    // statement left behind.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QVERIFY2(q.exec(kTopQuery), qPrintable(q.lastError().text()));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 1);
}

void TestErpStandin::closeAfterLogin()
{
    QCOMPARE(m_standin->enqueue(kPlainDb, QStringLiteral("13800000000"), QStringLiteral("内容"), 1), 1);
    m_standin->setCloseAfterLogin(true);
    const int loginsBefore = m_standin->loginCount();
    {
        QSqlDatabase db = connect(kPlainDb);
        // The client may notice the closed connection while it opens or not before its first
        // query, so a failure at either point counts.
        bool worked = db.open();
        if (worked) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            worked = q.exec(kTopQuery) && q.next();
        }
        QVERIFY(!worked);
    }
    // The login itself was accepted and counted; the connection was closed after that.
    QCOMPARE(m_standin->loginCount(), loginsBefore + 1);

    m_standin->setCloseAfterLogin(false);
    QSqlDatabase db = connect(kPlainDb);
    QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QVERIFY2(q.exec(kTopQuery) && q.next(), qPrintable(q.lastError().text()));
}

// A delayed answer runs into the client's one-second query time-out; the driver cancels, and
// once the stand-in has acknowledged the cancel the connection serves the next query.
void TestErpStandin::delayedAnswerCancelled()
{
    QCOMPARE(m_standin->enqueue(kPlainDb, QStringLiteral("13800000000"), QStringLiteral("内容"), 1), 1);
    QSqlDatabase db = connect(kPlainDb, kPassword, 1);
    QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    // Set after the login, so that the delay meets the query and not open(). Sixty seconds are far
    // beyond the client's one second, so the failure comes from the client's time-out and not from
    // a late answer.
    m_standin->setDelayMs(60000);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QVERIFY(!q.exec(kTopQuery));
    m_standin->setDelayMs(0);
    QVERIFY2(q.exec(kTopQuery), qPrintable(q.lastError().text()));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 1);
}

// A frozen server holds connections and requests unanswered: a query runs into its time-out and a
// login into its own; once thawed the server answers again, and stopping it ends at once even
// while a client waits.
void TestErpStandin::frozenServer()
{
    QCOMPARE(m_standin->enqueue(kPlainDb, QStringLiteral("13800000000"), QStringLiteral("内容"), 1), 1);
    QSqlDatabase db = connect(kPlainDb, kPassword, 1);
    QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    m_standin->setFrozen(true);
    // Taken after the freeze and before the query. The check further down expects at least two
    // more: the query and the login that ran into their time-outs.
    const int heldBefore = m_standin->heldRequests();
    QElapsedTimer timer;
    timer.start();
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        QVERIFY(!q.exec(kTopQuery));
        // HYT00 is the ODBC state for an expired time-out; it tells this failure from a lost
        // connection.
        QVERIFY2(q.lastError().text().contains(QStringLiteral("HYT00")), qPrintable(q.lastError().text()));
    }
    qInfo("frozen query failed after %lld ms with a 1 s time-out", timer.restart());
    QSqlDatabase late = connect(kPlainDb, kPassword, 1);
    QVERIFY(!late.open());
    qInfo("login to the frozen server failed after %lld ms with a 1 s time-out", timer.restart());
    QVERIFY(m_standin->heldRequests() >= heldBefore + 2);

    m_standin->setFrozen(false);
    QSqlDatabase thawed = connect(kPlainDb);
    QVERIFY2(thawed.open(), qPrintable(thawed.lastError().text()));
    {
        QSqlQuery q(thawed);
        q.setForwardOnly(true);
        QVERIFY2(q.exec(kTopQuery) && q.next(), qPrintable(q.lastError().text()));
    }

    // A client waiting for its login when the stand-in stops gets its answer at once: refused.
    m_standin->setFrozen(true);
    // Built here so that the other thread needs nothing but this string. It is declared before the
    // future, and the destructor of a future from std::async waits for its task, so the captured
    // reference stays valid even if a check leaves the function early.
    const QString connectionString = OdbcSandbox::connectionString(m_standin->port(), kPlainDb, kUser, kPassword);
    const int held = m_standin->heldRequests();
    auto waiting = std::async(std::launch::async, [&connectionString] {
        bool opened = false;
        {
            // A Qt SQL connection may be used only by the thread that created it, so this one is
            // added, opened and removed inside the task. The inner block ends the handle before
            // removeDatabase().
            QSqlDatabase db = QSqlDatabase::addDatabase(QString::fromLatin1(ErpOdbcDriver::kName), QStringLiteral("w"));
            db.setDatabaseName(connectionString);
            // Sixty seconds are longer than the thirty the test waits for the task below, so an
            // answer within that time comes from stop() and not from the client's own time-out.
            db.setConnectOptions(ErpOdbcDriver::connectOptions(60, 60));
            opened = db.open();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("w"));
        return opened;
    });
    // Waits until the login has reached the server; without that, stop() could come first and the
    // client would merely find nobody listening.
    QTRY_VERIFY_WITH_TIMEOUT(m_standin->heldRequests() > held, 20000);
    timer.restart();
    m_standin->stop();
    qInfo("stopping the frozen stand-in took %lld ms", timer.elapsed());
    QCOMPARE(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    QVERIFY(!waiting.get());
    QString error;
    // The following tests need the server running again.
    QVERIFY2(m_standin->start(0, &error), qPrintable(error));
}

// The program pools a connection per thread: dozens at once, each reading and writing back.
void TestErpStandin::manyConnectionsAtOnce()
{
    constexpr int kThreads = 32;
    for (int i = 1; i <= kThreads; ++i)
        QCOMPARE(m_standin->enqueue(kPlainDb, QStringLiteral("138%1").arg(i), QStringLiteral("内容"), i), i);

    const QString connectionString = OdbcSandbox::connectionString(m_standin->port(), kPlainDb, kUser, kPassword);
    // The threads only count their successes. A QVERIFY inside the lambda would leave the lambda
    // and not the test function, so the check is made after the threads are joined.
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    for (int i = 1; i <= kThreads; ++i) {
        // The loop variable is captured by value because it changes while the threads start. The
        // rest is captured by reference and outlives the threads, which are joined before the
        // function ends.
        threads.emplace_back([&, i] {
            const QString name = QStringLiteral("pool%1").arg(i);
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QString::fromLatin1(ErpOdbcDriver::kName), name);
                db.setDatabaseName(connectionString);
                if (db.open()) {
                    QSqlQuery q(db);
                    q.setForwardOnly(true);
                    const bool read = q.exec(QStringLiteral("select sendtimes from oa_sms where smsid=%1").arg(i)) &&
                                      q.next() && q.value(0).toInt() == 0;
                    // Gives up the select, which was read only as far as its first row, before the
                    // same query object runs the update.
                    q.finish();
                    const bool wrote =
                        read && q.exec(QStringLiteral("update oa_sms set billstate = 1 where smsid = %1").arg(i));
                    if (wrote)
                        ++succeeded;
                }
            }
            QSqlDatabase::removeDatabase(name);
        });
    }
    for (std::thread& t : threads)
        t.join();
    QCOMPARE(succeeded.load(), kThreads);
    // The counter shows that each thread saw its update succeed; this shows that the updates of
    // different connections all arrived in the table.
    for (const QueueRow& row : m_standin->queue(kPlainDb))
        QCOMPARE(row.billstate, 1);
}

void TestErpStandin::stopClosesConnections()
{
    QSqlDatabase db = connect(kSystemDb);
    QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    // The client is not told in advance: its connection was open and idle, and the next query on
    // it has to fail.
    m_standin->stop();
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        QVERIFY(!q.exec(kSysinfoQuery));
    }
    QString error;
    QVERIFY2(m_standin->start(0, &error), qPrintable(error));
    // Goes to the port the restarted server listens on now, since connect() asks for it each time.
    QSqlDatabase again = connect(kSystemDb);
    QVERIFY2(again.open(), qPrintable(again.lastError().text()));
}

void TestErpStandin::appLocks_data()
{
    // Steps "session|call|expected": sessions A and B on one database, C on another; a call is
    // sent as EXEC @r = ... in a batch, its return code selected; "error" for a call that fails.
    QTest::addColumn<QStringList>("steps");
    // The three fields are joined by '|' and split again in appLocks(), so none of them may hold
    // that character.
    const auto step = [](const char* session, const QString& call, const char* expected) {
        return QString::fromLatin1(session) + u'|' + call + u'|' + QString::fromLatin1(expected);
    };
    // The last argument is the time to wait, and 0 means not at all. A return code of 0 is a lock
    // granted at once, -1 one that could not be had in time.
    const QString x = QStringLiteral("sp_getapplock N'Res', 'Exclusive', 'Session', 0");
    const QString shared = QStringLiteral("sp_getapplock N'Res', 'Shared', 'Session', 0");
    const QString release = QStringLiteral("sp_releaseapplock N'Res', 'Session'");
    const QString longName = QString(255, u'长');

    QTest::newRow("exclusive across sessions")
        << QStringList{step("A", x, "0"), step("B", x, "-1"), step("A", release, "0"), step("B", x, "0")};
    // A lock is counted for each session: after two takes and one release A still holds it, so B
    // gets -1. The second release frees it, and the third fails because A holds nothing any more.
    QTest::newRow("taken twice, released twice")
        << QStringList{step("A", x, "0"),       step("A", x, "0"), step("A", release, "0"),    step("B", x, "-1"),
                       step("A", release, "0"), step("B", x, "0"), step("A", release, "error")};
    // While both share the lock, B cannot get it exclusively. Once A has released its share, only
    // B's own is left, and that does not stand in B's way.
    QTest::newRow("shared with shared, not with exclusive") << QStringList{
        step("A", shared, "0"), step("B", shared, "0"), step("B", x, "-1"), step("A", release, "0"), step("B", x, "0")};
    // 'res' and 'Res' are two locks, and session C gets 'Res' although A holds it, as C is on
    // another database. The last step shows that A's lock was there all the while.
    QTest::newRow("names compared exactly, per database") << QStringList{
        step("A", x, "0"), step("B", QStringLiteral("sp_getapplock N'res', 'Exclusive', 'Session', 0"), "0"),
        step("C", x, "0"), step("B", x, "-1")};
    // The mode and the owner are accepted in small letters, unlike resource names, whose case
    // counts. The release also covers the procedure name with its schema in front.
    QTest::newRow("named arguments in any order") << QStringList{
        step("A",
             QStringLiteral("sp_getapplock @LockTimeout = 0, @LockOwner = 'session', "
                            "@Resource = N'Res', @LockMode = 'exclusive'"),
             "0"),
        step("B", x, "-1"),
        step("A", QStringLiteral("dbo.sp_releaseapplock @LockOwner = 'Session', @Resource = N'Res'"), "0"),
        step("B", x, "0")};
    // The two names agree in their first 255 characters and differ in the 256th. Cut to 255 they
    // are the same lock, so B is turned away.
    QTest::newRow("names cut at 255 characters") << QStringList{
        step("A", QStringLiteral("sp_getapplock N'%1甲', 'Exclusive', 'Session', 0").arg(longName), "0"),
        step("B", QStringLiteral("sp_getapplock N'%1乙', 'Exclusive', 'Session', 0").arg(longName), "-1")};
    // The lock is not released meanwhile, so the wait of 300 milliseconds ends with the same -1 as
    // no wait at all.
    QTest::newRow("a time-out waits, then gives up") << QStringList{
        step("A", x, "0"), step("B", QStringLiteral("sp_getapplock N'Res', 'Exclusive', 'Session', 300"), "-1")};
    // The last step takes the lock from another session, which shows that none of the failed calls
    // before it left one behind.
    QTest::newRow("wrong arguments") << QStringList{
        step("A", QStringLiteral("sp_getapplock N'Res', 'Bogus', 'Session', 0"), "error"),
        step("A", QStringLiteral("sp_getapplock N'Res', 'Exclusive', 'Transaction', 0"), "error"),
        step("A", QStringLiteral("sp_getapplock N'Res', 'Exclusive', 'Nobody', 0"), "error"),
        step("A", QStringLiteral("sp_getapplock @LockMode = 'Exclusive'"), "error"), step("B", x, "0")};
}

void TestErpStandin::appLocks()
{
    QFETCH(QStringList, steps);
    // The three sessions are opened for every row, whether or not its steps use them. Each is a
    // connection of its own, as the locks belong to sessions.
    QHash<QString, QSqlDatabase> sessions;
    sessions.insert(QStringLiteral("A"), connect(kPlainDb));
    sessions.insert(QStringLiteral("B"), connect(kPlainDb));
    sessions.insert(QStringLiteral("C"), connect(kFlagDb));
    for (QSqlDatabase& db : sessions)
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    for (const QString& step : std::as_const(steps)) {
        const QStringList parts = step.split(u'|');
        QSqlQuery q(sessions[parts[0]]);
        q.setForwardOnly(true);
        QString answer = QStringLiteral("error");
        // If the batch fails, or brings no row, the answer stays "error", which is what the steps
        // expect of a failing call.
        if (q.exec(QStringLiteral("declare @r int; exec @r = %1; select @r").arg(parts[1]))) {
            // The code comes with the batch's last result.
            do {
                if (q.next())
                    answer = q.value(0).toString();
            } while (q.nextResult());
        }
        QVERIFY2(answer == parts[2],
                 qPrintable(step + QStringLiteral(" answered ") + answer + u' ' + q.lastError().text()));
    }
}

// The program's own calls ({? = call ...} by RPC); the lock goes when its session ends, also when
// the client is killed.
void TestErpStandin::appLockEndsWithItsSession()
{
    const QString resource = muhe::AccountSetLock::resourceName(kPlainDb);
    // The name is made from the database name in small letters, so clients that spell the same
    // database differently meet at the same lock.
    QCOMPARE(resource, QStringLiteral("muhe-sms:acc_plain"));
    QSqlDatabase first = connect(kPlainDb);
    QSqlDatabase second = connect(kPlainDb);
    QVERIFY(first.open() && second.open());
    // Taken twice and released once, the lock is still held by the first session. The close
    // further down must therefore drop what remains of it, not just a single take.
    QVERIFY(muhe::AccountSetLock::take(first, resource));
    QVERIFY(muhe::AccountSetLock::take(first, resource));
    QVERIFY(!muhe::AccountSetLock::take(second, resource));
    muhe::AccountSetLock::release(first, resource);
    QVERIFY(!muhe::AccountSetLock::take(second, resource));
    first.close();
    // Each successful take counts: it is tried until the first success only.
    bool taken = false;
    // QTRY_VERIFY may evaluate its condition again after it has come true. The flag stops a second
    // take, which would leave the lock held after the one release below and make the last check
    // fail. Trying repeatedly allows for the moment the server needs to notice the closed
    // connection.
    QTRY_VERIFY(taken || (taken = muhe::AccountSetLock::take(second, resource)));
    // The first connection is closed by now, so there is neither a session nor a lock to release.
    QVERIFY_THROWS_EXCEPTION(std::exception, muhe::AccountSetLock::release(first, resource));
    muhe::AccountSetLock::release(second, resource);
    QVERIFY_THROWS_EXCEPTION(std::exception, muhe::AccountSetLock::release(second, resource));

    // A client that is killed while it holds the lock.
    QProcess tsql;
    tsql.setProcessChannelMode(QProcess::MergedChannels);
    tsql.start(QStringLiteral("tsql"), {QStringLiteral("-H"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                        QString::number(m_standin->port()), QStringLiteral("-U"), kUser,
                                        QStringLiteral("-P"), kPassword, QStringLiteral("-D"), kPlainDb});
    QVERIFY(tsql.waitForStarted(10000));
    // The input channel is left open, unlike in runTsql(), so tsql stays connected after the batch
    // and goes on holding the lock.
    tsql.write(QStringLiteral("declare @r int exec @r = sp_getapplock N'%1', 'Exclusive', 'Session', 0 "
                              "\ngo\n")
                   .arg(resource)
                   .toUtf8());
    // The second session has released its lock, so a single grant can only be the one of tsql.
    // Waiting for it makes sure that the kill meets a client that holds the lock.
    QTRY_COMPARE_WITH_TIMEOUT(m_standin->appLockGrants(kPlainDb, resource), 1, 30000);
    QVERIFY(!muhe::AccountSetLock::take(second, resource));
    // kill() gives tsql no chance to log out, so the server has to release the lock on finding the
    // connection gone.
    tsql.kill();
    QVERIFY(tsql.waitForFinished(30000));
    taken = false;
    QTRY_VERIFY(taken || (taken = muhe::AccountSetLock::take(second, resource)));
}

// erp-standin seeds from its command line, tells its port, serves tsql and ends on SIGTERM.
// The program on SQL Server's own port of an address of its own, as --listen allows.
void TestErpStandin::program()
{
    QTemporaryDir data;
    QVERIFY(data.isValid());
    QProcess standin;
    // Errors of the program show up in the test's own output, while its standard output stays
    // readable here for the line with the port.
    standin.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QByteArray line;
    const QString address = muhe::test::startOnOwnLoopbackAddress([&](const QString& candidate) {
        standin.start(QStringLiteral(ERP_STANDIN_PROGRAM),
                      {QStringLiteral("--data"), data.path(), QStringLiteral("--listen"), candidate,
                       QStringLiteral("--port"), QStringLiteral("1433"), QStringLiteral("--login"),
                       kUser + u':' + kPassword, QStringLiteral("--system-db"), QStringLiteral("SYS"),
                       QStringLiteral("--account-db"), QStringLiteral("A1:loginflag"), QStringLiteral("--account-set"),
                       QStringLiteral("sys=SYS;id=7;name=总公司;db=A1;server=127.0.0.1;user=sa;password=x;version=9"),
                       QStringLiteral("--enqueue"),
                       QStringLiteral("db=A1;mobile=13800000000;content=您好😀;sendtimes=2")});
        // The helper may call this function for more than one address, so a line from an earlier
        // attempt must not remain.
        line.clear();
        // Reads until the line is complete, the program ends or ten seconds pass without output. A
        // read can bring part of a line, so the pieces are put together.
        while (standin.waitForStarted(10000) && !line.endsWith('\n') && standin.waitForReadyRead(10000))
            line += standin.readLine();
        if (!line.isEmpty())
            return true;
        // Exit status 3: the port of that address is taken.
        standin.waitForFinished(10000);
        // errno carries the reason back to the helper, so that a taken port can be told from any
        // other failure to start.
        errno = standin.exitCode() == 3 ? EADDRINUSE : EINVAL;
        return false;
    });
    QVERIFY(!address.isEmpty());
    QCOMPARE(QString::fromUtf8(line), QStringLiteral("listening on %1:1433\n").arg(address));
    const quint16 port = 1433;

    const QString sysinfo = runTsql(kPassword, QStringLiteral("SYS"), kSysinfoQuery, port, address);
    QVERIFY2(sysinfo.contains(QStringLiteral("7\tx\tsa\tA1\t127.0.0.1\t9\t总公司")), qPrintable(sysinfo));
    const QString queue =
        runTsql(kPassword, QStringLiteral("A1"), kTopQuery + QStringLiteral("\ngo\n") + kProbeQuery, port, address);
    // The first row enqueued gets id 1. It is followed by number, text, billstate 0 and the two
    // attempts given on the command line, separated by tabs as tsql prints them.
    QVERIFY2(queue.contains(QStringLiteral("1\t13800000000\t您好😀\t0\t2")), qPrintable(queue));
    QVERIFY2(queue.contains(QStringLiteral("@loginflag")), qPrintable(queue));

    // SIGUSR1 freezes the server, SIGUSR2 thaws it; each takes effect once the signal is handled.
    int attempt = 0;
    // Opens a new connection under a new name at each try, so that nothing carries over between
    // tries. The one-second time-outs keep a try against the frozen server short enough to be
    // repeated within the twenty seconds allowed below.
    const auto answers = [&] {
        const QString name = QStringLiteral("program%1").arg(++attempt);
        bool answered = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QString::fromLatin1(ErpOdbcDriver::kName), name);
            // The connection string is made for the usual loopback address; the replacement points
            // it at the one the program listens on.
            db.setDatabaseName(
                OdbcSandbox::connectionString(port, QStringLiteral("A1"), kUser, kPassword)
                    .replace(QStringLiteral("SERVER=127.0.0.1;"), QStringLiteral("SERVER=%1;").arg(address)));
            db.setConnectOptions(ErpOdbcDriver::connectOptions(1, 1));
            QSqlQuery q(db);
            answered = db.open() && q.exec(kTopQuery) && q.next();
        }
        QSqlDatabase::removeDatabase(name);
        return answered;
    };
    ::kill(static_cast<pid_t>(standin.processId()), SIGUSR1);
    QTRY_VERIFY_WITH_TIMEOUT(!answers(), 20000);
    ::kill(static_cast<pid_t>(standin.processId()), SIGUSR2);
    QTRY_VERIFY_WITH_TIMEOUT(answers(), 20000);

    // terminate() sends SIGTERM. NormalExit with code 0 means that the program handled the signal
    // and ended by itself; a process killed by the signal would count as a crash.
    standin.terminate();
    QVERIFY(standin.waitForFinished(10000));
    QCOMPARE(standin.exitStatus(), QProcess::NormalExit);
    QCOMPARE(standin.exitCode(), 0);
}

// SQL Server's table: what the server answers and what becomes of the connection.
void TestErpStandin::encryptionAgreement_data()
{
    using muhe::standin::EncryptionMode;
    using muhe::standin::EncryptionOutcome;
    namespace p = muhe::standin::prelogin;
    QTest::addColumn<EncryptionMode>("mode");
    QTest::addColumn<quint8>("client");
    QTest::addColumn<quint8>("reply");
    QTest::addColumn<EncryptionOutcome>("outcome");
    const auto row = [](const char* name, EncryptionMode mode, quint8 client, quint8 reply, EncryptionOutcome outcome) {
        QTest::newRow(name) << mode << client << reply << outcome;
    };
    // A server without encryption gives every client the same reply, and the client's wish decides
    // the outcome: one that can do without goes on in clear text, one that insists is refused.
    row("off: client off", EncryptionMode::Off, p::kEncryptOff, p::kEncryptNotSupported, EncryptionOutcome::Clear);
    row("off: client not supported", EncryptionMode::Off, p::kEncryptNotSupported, p::kEncryptNotSupported,
        EncryptionOutcome::Clear);
    row("off: client on", EncryptionMode::Off, p::kEncryptOn, p::kEncryptNotSupported, EncryptionOutcome::Refused);
    row("off: client required", EncryptionMode::Off, p::kEncryptRequired, p::kEncryptNotSupported,
        EncryptionOutcome::Refused);
    // Here the client has the choice: "off" still encrypts the login and nothing after it, "not
    // supported" leaves everything in clear text, and the other two encrypt the whole connection.
    row("on: client off", EncryptionMode::On, p::kEncryptOff, p::kEncryptOff, EncryptionOutcome::LoginOnly);
    row("on: client not supported", EncryptionMode::On, p::kEncryptNotSupported, p::kEncryptNotSupported,
        EncryptionOutcome::Clear);
    row("on: client on", EncryptionMode::On, p::kEncryptOn, p::kEncryptOn, EncryptionOutcome::Full);
    row("on: client required", EncryptionMode::On, p::kEncryptRequired, p::kEncryptOn, EncryptionOutcome::Full);
    // A client that prefers no encryption is told that it is required and then gets it throughout.
    // One that cannot encrypt gets the same reply, but the connection ends there.
    row("required: client off", EncryptionMode::Required, p::kEncryptOff, p::kEncryptRequired, EncryptionOutcome::Full);
    row("required: client not supported", EncryptionMode::Required, p::kEncryptNotSupported, p::kEncryptRequired,
        EncryptionOutcome::Refused);
    row("required: client on", EncryptionMode::Required, p::kEncryptOn, p::kEncryptOn, EncryptionOutcome::Full);
    row("required: client on with a client certificate", EncryptionMode::Required, 0x81, p::kEncryptOn,
        EncryptionOutcome::Full);
}

// Calls the negotiation function directly, without a server or a connection, so the cases do not
// depend on what the installed client library is able to send.
void TestErpStandin::encryptionAgreement()
{
    QFETCH(muhe::standin::EncryptionMode, mode);
    QFETCH(quint8, client);
    QFETCH(quint8, reply);
    QFETCH(muhe::standin::EncryptionOutcome, outcome);
    const muhe::standin::EncryptionAgreement agreement = muhe::standin::negotiateEncryption(mode, client);
    QCOMPARE(agreement.reply, reply);
    QCOMPARE(agreement.outcome, outcome);
}

// A main function without a GUI, so the test runs where there is no display. The class is defined
// in a .cpp file, which is why the moc output is included after it.
QTEST_GUILESS_MAIN(TestErpStandin)
#include "tst_erpstandin.moc"
