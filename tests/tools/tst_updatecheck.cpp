/*
 * Checks the update check from the HTTP request to the laid-out notes. The web server is started
 * once; before each test or data row, init() gives it an empty site folder, clears its recorded
 * requests and makes a new application context that points at it. The tests of
 * UpdateChecker::check() compare its result with what it stores in the context, what it sends and
 * what it logs. The others hand text straight to the functions for emphasis, whole words, web
 * addresses and long lines, and need no request.
 */
#include "appfixture.h"
#include "gatewaystandin.h"
#include "loopbackport.h"
#include "updatesite.h"

#include "tools/updatechecker.h"
#include "tools/updatenotes.h"
#include "tools/wholewords.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

using muhe::NotesLink;
using muhe::TextRange;
using muhe::standin::UpdateRelease;
using muhe::standin::UpdateSite;

// Lets the data tables carry these lists through addColumn() and QFETCH.
Q_DECLARE_METATYPE(QList<TextRange>)
Q_DECLARE_METATYPE(QList<NotesLink>)

namespace {

// The four blanks in front belong to the messages, which are compared exactly.
const QString kNewer = QStringLiteral("    发现新版本，请您及时升级......");
const QString kCurrent = QStringLiteral("    当前已经是最新版本！");
const QString kFailed = QStringLiteral("    网络错误或更新文件不存在！");
const QString kUpgrade = QStringLiteral("立即升级(&U)");
const QString kCheckAgain = QStringLiteral("立即检测(&U)");

} // namespace

// m_app and m_site are replaced by init(), so nothing a test writes to the context or the site
// reaches the next one. m_server stays, and with it the port.
class UpdateCheckTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void versionFile_data();
    void versionFile();
    void newerReleaseDisplay();
    void requestOnTheWire();
    void failedRequest_data();
    void failedRequest();
    void stoppedCheckLogsNothing();
    void emphasis_data();
    void emphasis();
    void wholeWords_data();
    void wholeWords();
    void webAddresses_data();
    void webAddresses();
    void longLinesAreBroken_data();
    void longLinesAreBroken();

private:
    std::unique_ptr<muhe::test::AppFixture> m_app;
    std::unique_ptr<QTemporaryDir> m_site;
    std::unique_ptr<muhe::standin::GatewayStandin> m_server;
};

void UpdateCheckTest::initTestCase()
{
    // Started with port 0, so no fixed port has to be free; init() asks the server for the port it
    // got.
    m_server = std::make_unique<muhe::standin::GatewayStandin>(muhe::standin::GatewayAccount{});
    QString error;
    QVERIFY2(m_server->start(0, &error), qPrintable(error));
}

void UpdateCheckTest::init()
{
    m_site = std::make_unique<QTemporaryDir>();
    // Assigning m_site has deleted the folder of the previous test, so the server needs the new
    // path before the next request.
    m_server->setStaticRoot(m_site->path());
    m_server->clearRequests();
    m_app = std::make_unique<muhe::test::AppFixture>();
    m_app->context.SiteUrl = QStringLiteral("http://127.0.0.1:") + QString::number(m_server->port());
    // The number the version files are measured against: 30 is current, 31 is newer.
    m_app->context.UpdateNo = 30;
    // Has to follow SiteUrl; a test that changes SiteUrl later calls it again.
    m_app->context.computeUpdateAddresses();
    // A marker: if it is still there after a check, no version was taken from the answer.
    m_app->context.UpdateVersion = QStringLiteral("before");
}

void UpdateCheckTest::cleanupTestCase()
{
    m_server->stop();
}

void UpdateCheckTest::versionFile_data()
{
    QTest::addColumn<QByteArray>("body"); // a null array: no file, the site answers 404
    QTest::addColumn<muhe::UpdateCheck>("result");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("buttonEnabled");
    QTest::addColumn<QString>("storedVersion");

    // Puts the version in as raw JSON, so a row can choose between the string "31", the number 31
    // and something that isn't valid at all. Title and content are the same for the rows that use
    // it.
    const auto file = [](const QByteArray& version) {
        return QByteArray(R"({"version":)") + version + R"(,"title":"2026070101","content":"增加：")" + "}";
    };
    // With nothing to upgrade to, the button keeps its upgrade caption but is disabled.
    QTest::newRow("30 is current") << file(R"("30")") << muhe::UpdateCheck::Current << kCurrent << false
                                   << QStringLiteral("30");
    QTest::newRow("31 as a string") << file(R"("31")") << muhe::UpdateCheck::Newer << kNewer << true
                                    << QStringLiteral("31");
    QTest::newRow("31 as a number") << file("31") << muhe::UpdateCheck::Newer << kNewer << true << QStringLiteral("31");
    // Not a whole number, so the check fails; the text is stored all the same. The next two rows
    // show the same for letters and for a blank, which isn't trimmed.
    QTest::newRow("3.1") << file("3.1") << muhe::UpdateCheck::Failed << kFailed << true << QStringLiteral("3.1");
    QTest::newRow("letters") << file(R"("abc")") << muhe::UpdateCheck::Failed << kFailed << true
                             << QStringLiteral("abc");
    QTest::newRow("blank before digits") << file(R"(" 31")") << muhe::UpdateCheck::Failed << kFailed << true
                                         << QStringLiteral(" 31");
    // The title is missing. The version before it has been stored by then, but the check as a
    // whole fails.
    QTest::newRow("members after a missing one are not read")
        << QByteArray(R"({"version":"31","content":"x"})") << muhe::UpdateCheck::Failed << kFailed << true
        << QStringLiteral("31");
    QTest::newRow("html error page, never parsed")
        << QByteArray("<html><body><h1>502 Bad Gateway</h1></body></html>") << muhe::UpdateCheck::Failed << kFailed
        << true << QStringLiteral("before");
    QTest::newRow("version in text that is not JSON")
        << QByteArray("<html>version 31</html>") << muhe::UpdateCheck::Failed << kFailed << true
        << QStringLiteral("before");
    // The brackets are never closed. A parser that calls itself for each level could use up the
    // stack on them; the check has to end as an ordinary failure with nothing stored.
    QTest::newRow("version nested 500,000 deep")
        << file(QByteArray(500000, '[')) << muhe::UpdateCheck::Failed << kFailed << true << QStringLiteral("before");
    QTest::newRow("no file") << QByteArray() << muhe::UpdateCheck::Failed << kFailed << true
                             << QStringLiteral("before");
}

void UpdateCheckTest::versionFile()
{
    QFETCH(QByteArray, body);
    QFETCH(muhe::UpdateCheck, result);
    QFETCH(QString, message);
    QFETCH(bool, buttonEnabled);
    QFETCH(QString, storedVersion);

    // Only a null array means "no file"; an empty one would be written as an empty file.
    if (!body.isNull())
        QVERIFY(UpdateSite(m_site->path()).writeVersionFile(body));

    const muhe::UpdateCheckResult check = muhe::UpdateChecker(m_app->context).check();
    QCOMPARE(check.checkResult, result);
    QCOMPARE(check.message, message);
    QCOMPARE(check.buttonEnabled, buttonEnabled);
    // Failed alone asks for another check. Current shares the upgrade caption with Newer, and
    // buttonEnabled tells the two apart.
    QCOMPARE(check.buttonCaption, result == muhe::UpdateCheck::Failed ? kCheckAgain : kUpgrade);
    QCOMPARE(m_app->context.UpdateVersion.get(), storedVersion);
    QCOMPARE(m_app->errorLogText(), QString()); // an answer of any kind is not an error
}

void UpdateCheckTest::newerReleaseDisplay()
{
    UpdateRelease release;
    release.content = QStringLiteral("沐禾短信助理V1.5正式版发布！\r\n增加：\r\n1. 校验更新文件");
    QVERIFY(UpdateSite(m_site->path()).publish(release));

    const muhe::UpdateCheckResult check = muhe::UpdateChecker(m_app->context).check();
    QCOMPARE(check.checkResult, muhe::UpdateCheck::Newer);
    // The number after "Build" is the one stored as UpdateTitle, checked below.
    QCOMPARE(check.newestVersion, QStringLiteral("最新版本：V1.4(Build2026070101)"));
    QCOMPARE(check.currentVersion, QStringLiteral("当前版本：V1.4(Build2026061501)"));
    QCOMPARE(check.title, QStringLiteral("2026070101升级内容："));
    // The notes on display have plain line feeds, while the context keeps the content as it came,
    // with its carriage returns.
    QCOMPARE(check.notes.text, QStringLiteral("沐禾短信助理V1.5正式版发布！\n增加：\n1. 校验更新文件"));
    // A release line is set bold for up to 14 characters from its start. This one has 16, at 0 to
    // 15, the break is at 16, and the keyword line begins at 17 with its three characters.
    QCOMPARE(check.notes.bold, (QList<TextRange>{{0, 14}, {17, 3}}));
    QCOMPARE(m_app->context.UpdateTitle.get(), QStringLiteral("2026070101"));
    QCOMPARE(m_app->context.UpdateContent.get(), release.content);
    // Worked out here from the upgrader's own bytes, so the check has to hand on the digest of the
    // very file published, as lower-case hex.
    const QByteArray digest = QCryptographicHash::hash(release.upgrader, QCryptographicHash::Sha256).toHex();
    QCOMPARE(check.sha256, std::optional<QString>(QString::fromLatin1(digest)));
}

void UpdateCheckTest::requestOnTheWire()
{
    // The site folder is empty, so the check fails; what matters is the request it sent.
    muhe::UpdateChecker(m_app->context).check();
    // One request also means no second try after the 404. A mismatch returns here, before first()
    // could be called on an empty list.
    QCOMPARE(m_server->requests().size(), 1);
    const muhe::standin::RecordedRequest request = m_server->requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.target, QByteArray("/down/upload/soft/x64/1.4/c/clt.ini"));
    QCOMPARE(request.header("Accept"), QByteArray("application/json;"));
    QCOMPARE(request.header("Accept-Charset"), QByteArray("UTF-8"));
    QCOMPARE(request.header("Accept-Encoding"), QByteArray("UTF-8"));
    QCOMPARE(request.header("Accept-Language"), QByteArray("zh-CN"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json;UTF-8;"));
    // The User-Agent has to be there, but its value is left open.
    QVERIFY(!request.header("User-Agent").isEmpty());
}

void UpdateCheckTest::failedRequest_data()
{
    QTest::addColumn<int>("site"); // 0 nothing listens, 1 a server that never answers, 2 an oversized file
    QTest::addColumn<QString>("reason");

    QTest::newRow("unreachable") << 0 << QStringLiteral("Failed to connect");
    // The 300 in this text is the second time-out set in failedRequest(), so the two change
    // together.
    QTest::newRow("no answer in time") << 1 << QStringLiteral("300 毫秒内未收到完整应答");
    // 1048576 is 1 << 20, the number of blanks failedRequest() adds to the file.
    QTest::newRow("oversized version file") << 2 << QStringLiteral("应答超过 1048576 字节");
}

void UpdateCheckTest::failedRequest()
{
    QFETCH(int, site);
    QFETCH(QString, reason);

    muhe::test::LoopbackPort refused{muhe::test::LoopbackPort::Kind::Refusing};
    muhe::test::LoopbackPort silent{muhe::test::LoopbackPort::Kind::Silent};
    QVERIFY(refused.isValid() && silent.isValid());
    if (site == 0) {
        m_app->context.SiteUrl = QStringLiteral("http://127.0.0.1:") + QString::number(refused.port());
    } else if (site == 1) {
        m_app->context.SiteUrl = silent.baseUrl();
    } else {
        // The JSON takes 16 bytes, so with the 1,048,576 blanks the file has 1,048,592, just 16
        // more than the limit. Blanks after the object are valid JSON, so they add nothing but
        // size.
        QVERIFY(
            UpdateSite(m_site->path()).writeVersionFile(QByteArray("{\"version\":\"31\"}") + QByteArray(1 << 20, ' ')));
    }
    // init() worked out the addresses for the test server; without this the new SiteUrl would have
    // no effect.
    m_app->context.computeUpdateAddresses();

    muhe::UpdateChecker checker(m_app->context);
    checker.setTimeouts(std::chrono::milliseconds(1000), std::chrono::milliseconds(300));
    const muhe::UpdateCheckResult check = checker.check();

    QCOMPARE(check.checkResult, muhe::UpdateCheck::Failed);
    QCOMPARE(check.message, kFailed);
    // With no answer to show, the newest version is unknown, and the title falls back on the build
    // that is running.
    QCOMPARE(check.newestVersion, QStringLiteral("最新版本：未知"));
    QCOMPARE(check.currentVersion, QStringLiteral("当前版本：V1.4(Build2026061501)"));
    QCOMPARE(check.title, QStringLiteral("2026061501升级内容："));
    QCOMPARE(check.notes.text, QStringLiteral("未知"));
    // 未知 is itself a keyword line, so its two characters are bold.
    QCOMPARE(check.notes.bold, (QList<TextRange>{{0, 2}}));
    QCOMPARE(check.buttonCaption, kCheckAgain);
    QCOMPARE(check.buttonEnabled, true);

    // The break at the end of the last line would otherwise count as one more, empty, line.
    const QStringList lines = m_app->errorLogText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    const QString expectedStart = QStringLiteral("] [geturlinfo_10002] [0_-1_-1] ");
    // The first 20 characters are left out of the comparison; what follows them must match to the
    // character.
    QCOMPARE(lines.first().mid(20, expectedStart.size()), expectedStart);
    QVERIFY2(lines.first().contains(reason), qPrintable(lines.first()));
}

void UpdateCheckTest::stoppedCheckLogsNothing()
{
    // The dialog went away while the site kept silent: an end, not an error.
    muhe::test::LoopbackPort silent{muhe::test::LoopbackPort::Kind::Silent};
    QVERIFY(silent.isValid());
    m_app->context.SiteUrl = silent.baseUrl();
    m_app->context.computeUpdateAddresses();

    // The function passed in returns false, which tells the check to stop. The result is Failed as
    // for a real error, so only the empty log shows the difference.
    const muhe::UpdateCheckResult check = muhe::UpdateChecker(m_app->context).check([] { return false; });
    QCOMPARE(check.checkResult, muhe::UpdateCheck::Failed);
    QCOMPARE(m_app->errorLogText(), QString());
}

// Ranges are start and length, counted in the text after its line breaks have been made uniform.
void UpdateCheckTest::emphasis_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QList<TextRange>>("bold");

    // The first line takes 0 to 2 and its break 3, "1. 新功能" takes 4 to 9 and its break 10, so the
    // next keywords begin at 11 and, after the break at 14, at 15.
    QTest::newRow("keyword lines") << QStringLiteral("增加：\n1. 新功能\n优化：\n修正：")
                                   << QList<TextRange>{{0, 3}, {11, 3}, {15, 3}};
    QTest::newRow("keyword followed by more text is not a keyword line")
        << QStringLiteral("增加：短信签名\n修正：") << QList<TextRange>{{8, 3}};
    // Each line's text is looked up from the start of the notes, so the second line finds the
    // first one again and stays plain itself.
    QTest::newRow("two equal keyword lines both embolden the first")
        << QStringLiteral("增加：\n增加：") << QList<TextRange>{{0, 3}, {0, 3}};
    // The same lookup: the second line is the keyword line, but its text occurs first at 2, after
    // "1.", and that is what becomes bold.
    QTest::newRow("the first whole-word occurrence anywhere wins")
        << QStringLiteral("1.增加：同步\n增加：") << QList<TextRange>{{2, 3}};
    // The line has 10 characters; with the break and the 3 of the next line that makes 14. The
    // keyword's own range, from 11, lies within it.
    QTest::newRow("ten-character release line runs on into the next")
        << QStringLiteral("V1.5正式版发布！\n增加：\n1. x") << QList<TextRange>{{0, 14}, {11, 3}};
    QTest::newRow("release line at the end stops at the end")
        << QStringLiteral("正式版发布！") << QList<TextRange>{{0, 6}};
    QTest::newRow("a release line inside an earlier line, as a whole word")
        << QStringLiteral("V1.5正式版发布！(测试)\nV1.5正式版发布！") << QList<TextRange>{{0, 14}, {0, 14}};
    // The second line's text also occurs at 1, but after the digit 1, so not as a whole word. It
    // is found at 9, where the text has 7 characters left, and the 14 are cut to 7.
    QTest::newRow("a release line inside an earlier line, not as a whole word")
        << QStringLiteral("15正式版发布！\n5正式版发布！") << QList<TextRange>{{0, 14}, {9, 7}};
    // Both \r\n and a lone \r become one break, at 3 and at 7, so the lines begin at 0, 4 and 8.
    QTest::newRow("carriage returns count as one break")
        << QStringLiteral("增加：\r\n修正：\r未知") << QList<TextRange>{{0, 3}, {4, 3}, {8, 2}};
    QTest::newRow("nothing to emphasise") << QStringLiteral("修复若干问题") << QList<TextRange>{};
}

void UpdateCheckTest::emphasis()
{
    QFETCH(QString, content);
    QFETCH(QList<TextRange>, bold);
    QCOMPARE(muhe::layOutNotes(content).bold, bold);
}

void UpdateCheckTest::wholeWords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QList<qsizetype>>("found");

    // "ab" at 1 has an x before it and at 4 an x after it; the one at 8 stands alone.
    QTest::newRow("inside a word on either side, then whole")
        << QStringLiteral("xab abx ab") << QStringList{QStringLiteral("ab")} << QList<qsizetype>{8};
    // "！b" begins with a mark that is no word character, so the "a" before it doesn't matter;
    // likewise the "b" after "a！".
    QTest::newRow("an edge that is no word character needs no break beside it")
        << QStringLiteral("a！b！") << QStringList{QStringLiteral("！b"), QStringLiteral("a！")}
        << QList<qsizetype>{1, 0};
    // The matches at 0 and 1 overlap and both touch another "a". The search has to go on past them
    // to 4.
    QTest::newRow("overlapping occurrences")
        << QStringLiteral("aaa aa") << QStringList{QStringLiteral("aa")} << QList<qsizetype>{4};
    // The shortest word also occurs inside the two longer ones, at 2 and at 10, with a digit
    // before it, so it counts only at 17. The results follow the order of the words asked for, not
    // their places in the text.
    QTest::newRow("words that end one another, each found in its turn")
        << QStringLiteral("21正式版发布！ 1正式版发布！ 正式版发布！")
        << QStringList{QStringLiteral("正式版发布！"), QStringLiteral("1正式版发布！"),
                       QStringLiteral("21正式版发布！")}
        << QList<qsizetype>{17, 9, 0};
    // There is one result for each word asked for, repeated ones included; -1 stands for a word
    // not found and for an empty one.
    QTest::newRow("a word twice, a word not there, an empty word")
        << QStringLiteral("增加：\n增加：")
        << QStringList{QStringLiteral("增加："), QStringLiteral("未知"), QString(), QStringLiteral("增加：")}
        << QList<qsizetype>{0, -1, -1, 0};
    QTest::newRow("a word at the text's end")
        << QStringLiteral("x ab") << QStringList{QStringLiteral("ab")} << QList<qsizetype>{2};
}

void UpdateCheckTest::wholeWords()
{
    QFETCH(QString, text);
    QFETCH(QStringList, words);
    QFETCH(QList<qsizetype>, found);
    QCOMPARE(muhe::firstWholeWordOccurrences(text, words), found);
}

void UpdateCheckTest::webAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<NotesLink>>("links");

    // The Chinese full stop ends the address: 4 characters stand before it, and it is 34 long.
    QTest::newRow("https to the end of the address")
        << QStringLiteral("详情见 https://www.muhe.example/news?id=5。谢谢")
        << QList<NotesLink>{{{4, 34}, QStringLiteral("https://www.muhe.example/news?id=5")}};
    QTest::newRow("www without a scheme, trailing full stop left out")
        << QStringLiteral("访问www.muhe.example.")
        << QList<NotesLink>{{{2, 16}, QStringLiteral("http://www.muhe.example")}};
    QTest::newRow("two addresses") << QStringLiteral("http://a.example\nhttp://b.example")
                                   << QList<NotesLink>{{{0, 16}, QStringLiteral("http://a.example")},
                                                       {{17, 16}, QStringLiteral("http://b.example")}};
    QTest::newRow("a start inside a word is passed over, the next address found")
        << QStringLiteral("xhttp://a.example WWW.B.example")
        << QList<NotesLink>{{{18, 13}, QStringLiteral("http://WWW.B.example")}};
    // Only dots after the first start and nothing after the second: neither becomes a link, and
    // the search goes on to the third, at 19.
    QTest::newRow("a start with nothing after it is text")
        << QStringLiteral("http://.. https://\nHTTPS://c.example/")
        << QList<NotesLink>{{{19, 18}, QStringLiteral("HTTPS://c.example/")}};
    // Text from the site must not turn into a link to a local file or to a script.
    QTest::newRow("other schemes stay text")
        << QStringLiteral("file:///etc/passwd javascript:alert(1)") << QList<NotesLink>{};
}

void UpdateCheckTest::webAddresses()
{
    QFETCH(QString, text);
    QFETCH(QList<NotesLink>, links);
    QCOMPARE(muhe::findWebAddresses(text), links);
}

void UpdateCheckTest::longLinesAreBroken_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("broken");
    QTest::newRow("short lines stay") << QStringLiteral("ab cd\nef") << QStringLiteral("ab cd\nef");
    // The limit is 6 here. The last blank among the first 6 characters is at 5, and the line is
    // broken after it; the blank stays, so no character is lost.
    QTest::newRow("after the last blank within the length")
        << QStringLiteral("aa bb cc dd") << QStringLiteral("aa bb \ncc dd");
    QTest::newRow("without a blank, at the length")
        << QStringLiteral("abcdefghij\nx") << QStringLiteral("abcdef\nghij\nx");
    // The only blank among the first 6 characters is the first, so it gets a line to itself. The
    // remaining 8 letters have no blank and are cut into 6 and 2.
    QTest::newRow("a blank at the very start") << QStringLiteral(" abcdefgh") << QStringLiteral(" \nabcdef\ngh");
    QTest::newRow("empty lines and the end") << QStringLiteral("\n\n") << QStringLiteral("\n\n");
}

void UpdateCheckTest::longLinesAreBroken()
{
    QFETCH(QString, text);
    QFETCH(QString, broken);
    QCOMPARE(muhe::breakLongLines(text, 6), broken);
    // The notes of one long line of addresses: every address still whole, every line short.
    QString oneLine;
    // Adds up to 24,890 characters without a single line break.
    for (int i = 0; i < 2000; ++i)
        oneLine += QStringLiteral("www.a%1.cn ").arg(i);
    const muhe::UpdateNotes notes = muhe::layOutNotes(oneLine);
    // A break inside an address would split it and change the number of links or their urls. Only
    // the blanks between them are fit for breaking.
    QCOMPARE(notes.links.size(), 2000);
    QCOMPARE(notes.links.last().url, QStringLiteral("http://www.a1999.cn"));
    for (const QStringView line : QStringView(notes.text).split(QLatin1Char('\n')))
        QVERIFY(line.size() <= muhe::kMaxNotesLine);
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(UpdateCheckTest)
#include "tst_updatecheck.moc"
