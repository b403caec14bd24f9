#include "loopbackport.h"
#include "overlayrecorder.h"
#include "updatesite.h"
#include "urlrecorder.h"
#include "windowfixture.h"

#include "app/lingeringthreads.h"
#include "tools/updatetexts.h"
#include "ui/messagebox.h"
#include "ui/updatedialog.h"
#include "ui/waitoverlay.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>

using namespace muhe;
using muhe::standin::UpdateRelease;
using muhe::standin::UpdateSite;
using muhe::test::OverlayRecorder;
using muhe::test::UrlRecorder;
using muhe::test::WindowFixture;

namespace {

// openDialog() takes this text in LB_OldVer as the sign that the check has been shown.
const auto kCurrentVersion = QStringLiteral("当前版本：V1.4(Build2026061501)");

// Finds a part by object name, as a label unless another type is given. The result is null when no
// descendant has both the name and the type, so a part renamed in the dialog must be renamed here
// too.
template <typename Widget = QLabel> Widget* child(QWidget* dialog, const char* name)
{
    return dialog->findChild<Widget*>(QString::fromLatin1(name));
}

// The text of a label or a button.
QString text(QWidget* dialog, const char* name)
{
    // Read as a Qt property, which labels and buttons both have, so no cast to either is needed.
    return child<QWidget>(dialog, name)->property("text").toString();
}

// Opens 在线升级 from the menu and waits for its first check to be shown.
QPointer<UpdateDialog> openDialog(WindowFixture& f)
{
    f.action(QStringLiteral("N17"))->trigger();
    // trigger() returns while the dialog is open, so it can be looked up at once; the wait below
    // then runs the event loop in which the check finishes.
    QPointer<UpdateDialog> dialog = f.window().findChild<UpdateDialog*>();
    if (!dialog || !QTest::qWaitFor([&] { return text(dialog, "LB_OldVer") == kCurrentVersion; }, 20000))
        return nullptr;
    // The QPointer turns null when the dialog is deleted, and the tests use that to see it go.
    // Null also stands for no dialog or 20 seconds without a result, hence the QVERIFY after each
    // call.
    return dialog;
}

bool fileStored(const WindowFixture& f)
{
    // The wildcard also finds names with something added, such as that of an unfinished download.
    return !QDir(f.service.app.dir.path()).entryList({QStringLiteral("KelUpgrader*")}, QDir::Files).isEmpty();
}

} // namespace

class TestUpdateDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void checkResult_data();
    void checkResult();
    void failedCheckAndCheckAgain();
    void notesLinksAndFooter();
    void notesFullOfAddresses();
    void htmlTitleShowsAsText();
    void downloadHandsOverToTheUpgrader();
    void cancelHalfWay();
    void closedWhileTheSiteIsSilent();
    void tamperedUpgrader();
};

void TestUpdateDialog::initTestCase()
{
    MessageBox::setFallbackAnswer(MessageBox::Answer::No);
}

void TestUpdateDialog::init()
{
    // Runs before each test function and each data row, so the history sizes compared below count
    // just the boxes of the current run.
    MessageBox::clearHistory();
}

void TestUpdateDialog::checkResult_data()
{
    // A QJsonValue column lets one row publish the version as a string and the other as a number;
    // the dialog has to understand both.
    QTest::addColumn<QJsonValue>("version");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("buttonEnabled");

    // With nothing newer to fetch, the button keeps its upgrade caption but is disabled.
    QTest::newRow("30: current") << QJsonValue(QStringLiteral("30")) << kCurrentReleaseMessage.toString() << false;
    QTest::newRow("31 as a number: newer") << QJsonValue(31) << kNewerReleaseMessage.toString() << true;
}

void TestUpdateDialog::checkResult()
{
    QFETCH(QJsonValue, version);
    QFETCH(QString, message);
    QFETCH(bool, buttonEnabled);

    WindowFixture f;
    UpdateRelease release;
    release.version = version;
    release.content = QStringLiteral("修正：\n发送失败后重试");
    QVERIFY(UpdateSite(f.updateSite.path()).publish(release));
    f.open();
    // Created after open(), so that the list holds the overlay of the dialog's check and nothing
    // from the window's start.
    OverlayRecorder overlays;

    const QPointer<UpdateDialog> dialog = openDialog(f);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("在线升级"));
    QVERIFY(dialog->isModal());
    QCOMPARE(overlays.texts, QStringList{kCheckingText.toString()});
    QVERIFY(!WaitOverlay::current());
    QCOMPARE(text(dialog, "LB_Msg"), message);
    QCOMPARE(text(dialog, "LB_NewVer"), QStringLiteral("最新版本：V1.4(Build2026070101)"));
    QCOMPARE(text(dialog, "LB_Title"), QStringLiteral("2026070101升级内容："));
    QCOMPARE(child<QTextBrowser>(dialog, "LB_Content")->toPlainText(), QStringLiteral("修正：\n发送失败后重试"));
    QCOMPARE(text(dialog, "BitBtn1"), kUpgradeCaption.toString());
    QCOMPARE(child<QPushButton>(dialog, "BitBtn1")->isEnabled(), buttonEnabled);
    QVERIFY(!child<QProgressBar>(dialog, "PB_Progress")->isVisible());
    QVERIFY(f.service.app.errorLogText().isEmpty());

    // A second command while it is open brings no second dialog.
    f.action(QStringLiteral("N17"))->trigger();
    QCOMPARE(f.window().findChildren<UpdateDialog*>().size(), 1);

    // Closed without a download: no upgrader waits, the main window asks before it ends.
    QVERIFY(dialog->close());
    // The deletion may come in a later turn of the event loop, so it is waited for.
    QTRY_VERIFY(!dialog);
    QVERIFY(f.service.app.context.NoUpgradePending);
    f.action(QStringLiteral("N8"))->trigger();
    QCOMPARE(MessageBox::history().size(), 1);
    QCOMPARE(MessageBox::history().last().caption, QStringLiteral("询问"));
}

void TestUpdateDialog::failedCheckAndCheckAgain()
{
    WindowFixture f;
    QVERIFY(UpdateSite(f.updateSite.path()).publish(UpdateRelease()));
    f.open();
    AppContext& context = f.service.app.context;
    const QString infoUrl = context.UpdateInfoUrl;
    muhe::test::LoopbackPort refused{muhe::test::LoopbackPort::Kind::Refusing};
    context.UpdateInfoUrl = refused.baseUrl() + QStringLiteral("/smsv2");
    OverlayRecorder overlays;

    const QPointer<UpdateDialog> dialog = openDialog(f);
    QVERIFY(dialog);
    QCOMPARE(text(dialog, "LB_Msg"), kCheckFailedMessage.toString());
    QCOMPARE(text(dialog, "LB_NewVer"), QStringLiteral("最新版本：未知"));
    QCOMPARE(text(dialog, "LB_Title"), QStringLiteral("2026061501升级内容："));
    QCOMPARE(child<QTextBrowser>(dialog, "LB_Content")->toPlainText(), QStringLiteral("未知"));
    QCOMPARE(text(dialog, "BitBtn1"), kCheckAgainCaption.toString());
    QVERIFY(child<QPushButton>(dialog, "BitBtn1")->isEnabled());
    QVERIFY(f.service.app.errorLogText().contains(QStringLiteral("] [geturlinfo_10002] [0_-1_-1] ")));

    // The site is back: the button checks again, under the overlay again.
    context.UpdateInfoUrl = infoUrl;
    QTest::mouseClick(child<QPushButton>(dialog, "BitBtn1"), Qt::LeftButton);
    QTRY_COMPARE(text(dialog, "LB_Msg"), kNewerReleaseMessage.toString());
    QCOMPARE(overlays.texts, QStringList(2, kCheckingText.toString()));
    QCOMPARE(text(dialog, "BitBtn1"), kUpgradeCaption.toString());
    QCOMPARE(dialog->checkResult(), UpdateCheck::Newer);
}

void TestUpdateDialog::notesLinksAndFooter()
{
    WindowFixture f;
    UpdateRelease release;
    // A keyword line that goes on is plain; of two equal keyword lines the first occurrence is
    // bold; a ten-character line with "正式版发布！" emboldens 14 characters, into the next line.
    release.content = QStringLiteral("增加：\n1.发送失败自动重试\n增加：\n短信助理正式版发布！\n优化：更快\n"
                                     "增加：的说明\n详见 https://example.com/v31 。");
    QVERIFY(UpdateSite(f.updateSite.path()).publish(release));
    f.open();
    const QPointer<UpdateDialog> dialog = openDialog(f);
    QVERIFY(dialog);

    auto* notes = child<QTextBrowser>(dialog, "LB_Content");
    QTextDocument* document = notes->document();
    const QString plain = document->toPlainText();
    QCOMPARE(plain, release.content);
    QList<int> bold;
    for (int at = 0; at < plain.size(); ++at) {
        QTextCursor cursor(document);
        cursor.setPosition(at + 1); // the format of the character before the cursor
        // Line breaks are left out, as bold cannot be seen on them; the expected list skips
        // position 29 for the same reason.
        if (plain.at(at) != QLatin1Char('\n') && cursor.charFormat().fontWeight() == QFont::Bold)
            bold.append(at);
    }
    // Positions in the plain text: the first 增加： takes 0 to 2, and its repeat at 15 to 17 stays
    // plain. The announcement takes 19 to 28; 14 characters from 19 end at 32, which takes in the
    // line break at 29 and 优化： at 30 to 32.
    QList<int> expected{0, 1, 2};
    for (int at = 19; at < 33; ++at) {
        if (at != 29)
            expected.append(at);
    }
    QCOMPARE(bold, expected);
    // Setting the formats must not move the visible cursor, so that the notes open at their
    // beginning.
    QCOMPARE(notes->textCursor().position(), 0);

    UrlRecorder urls;
    const int linkAt = int(plain.indexOf(QStringLiteral("example.com")));
    QTextCursor linkCursor(document);
    linkCursor.setPosition(linkAt + 1);
    QCOMPARE(linkCursor.charFormat().anchorHref(), QStringLiteral("https://example.com/v31"));
    const QPoint onLink = notes->cursorRect(linkCursor).center();
    // Clicked where the text was laid out, and on the viewport, since that is the widget which
    // receives a text browser's mouse events.
    QTest::mouseClick(notes->viewport(), Qt::LeftButton, {}, onLink);
    QCOMPARE(urls.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/v31"))});

    const AppContext& context = f.service.app.context;
    QCOMPARE(text(dialog, "LB_OfficialURL"), context.SiteUrl);
    QCOMPARE(child(dialog, "LB_OfficialURL")->toolTip(), QStringLiteral("点击打开官方网站"));
    QTest::mouseClick(child(dialog, "LB_OfficialURL"), Qt::LeftButton);
    QCOMPARE(urls.opened.last(), QUrl(context.SiteUrl));
    QCOMPARE(text(dialog, "LB_CopyRight_S"), context.NoticeShort);
    QTest::mouseClick(child(dialog, "LB_CopyRight_S"), Qt::LeftButton);
    QCOMPARE(MessageBox::history().size(), 1);
    QCOMPARE(MessageBox::history().last().text, context.NoticeLong);
}

void TestUpdateDialog::notesFullOfAddresses()
{
    // openDialog() allows 20 seconds for the check to be shown, notes included, so the time spent
    // on marking this many links counts too.
    constexpr int kAddresses = 20000;
    WindowFixture f;
    UpdateRelease release;
    QStringList lines;
    // arg() fills both places marked %1: for i = 7 the line starts with 第7条 and its address ends
    // in id=7.
    for (int i = 0; i < kAddresses; ++i)
        lines.append(QStringLiteral("第%1条 https://www.muhe.example/news?id=%1").arg(i));
    release.content = lines.join(QLatin1Char('\n'));
    QVERIFY(UpdateSite(f.updateSite.path()).publish(release));
    f.open();
    const QPointer<UpdateDialog> dialog = openDialog(f);
    QVERIFY(dialog);

    QTextDocument* document = child<QTextBrowser>(dialog, "LB_Content")->document();
    QCOMPARE(document->toPlainText(), release.content);
    int links = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // A fragment is a run of characters with one format, so an address marked as a link is a
        // fragment of its own, apart from the words before it.
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            if (!format.isAnchor())
                continue;
            QCOMPARE(format.anchorHref(), fragment.fragment().text());
            // links counts the anchors already met and so is also the next expected id: the third
            // anchor must end in id=2. A link that is missing or split in two fails here.
            QCOMPARE(format.anchorHref(), QStringLiteral("https://www.muhe.example/news?id=%1").arg(links));
            ++links;
        }
    }
    // Needed because the comparisons in the loop do not run for addresses that were not made into
    // links.
    QCOMPARE(links, kAddresses);
}

void TestUpdateDialog::htmlTitleShowsAsText()
{
    WindowFixture f;
    UpdateRelease release;
    release.title = QStringLiteral("<b style=\"color:green\">31</b><img src=\"/etc/hostname\">");
    QVERIFY(UpdateSite(f.updateSite.path()).publish(release));
    f.open();
    const QPointer<UpdateDialog> dialog = openDialog(f);
    QVERIFY(dialog);

    // The text property returns the same string whether or not it is drawn as markup, so the
    // format is compared separately.
    for (const char* name : {"LB_NewVer", "LB_Title", "LB_OldVer", "LB_Msg", "LB_Progress"})
        QCOMPARE(child(dialog, name)->textFormat(), Qt::PlainText);
    // The title must arrive in both labels unchanged, with its tags neither removed nor escaped.
    QCOMPARE(text(dialog, "LB_NewVer"), QStringLiteral("最新版本：V1.4(Build") + release.title + QLatin1Char(')'));
    QCOMPARE(text(dialog, "LB_Title"), release.title + QStringLiteral("升级内容："));
}

void TestUpdateDialog::downloadHandsOverToTheUpgrader()
{
    WindowFixture f;
    UpdateRelease release;
    release.upgrader = UpdateRelease::markingUpgraderOfSize(UpdateRelease::kTwoMiB);
    QVERIFY(UpdateSite(f.updateSite.path()).publish(release));
    f.open();
    const QPointer<UpdateDialog> dialog = openDialog(f);
    QVERIFY(dialog);

    // Each step of the download is watched on the main thread, where it is shown; at the first
    // one the window manager's close (Alt+F4) and Escape are tried.
    QStringList progressTexts;
    int gaugeMaximum = 0;
    // These two start with the values that fail the test, so the checks below cannot pass if the
    // handler did not run.
    bool closeAccepted = true;
    bool stillOpen = false;
    QString caption;
    auto* gauge = child<QProgressBar>(dialog, "PB_Progress");
    connect(gauge, &QProgressBar::valueChanged, this, [&](int value) {
        if (value == 0)
            return;
        // progressTexts gets its first entry just below, so closing is tried at the first step and
        // not again.
        if (progressTexts.isEmpty()) {
            caption = text(dialog, "BitBtn1");
            closeAccepted = dialog->close();
            QTest::keyClick(dialog, Qt::Key_Escape);
            stillOpen = dialog->isVisible();
        }
        progressTexts << text(dialog, "LB_Progress");
        gaugeMaximum = gauge->maximum();
    });
    QTest::mouseClick(child<QPushButton>(dialog, "BitBtn1"), Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(f.endCalls, 1, 20000);
    QVERIFY(!closeAccepted);
    QVERIFY(stillOpen);
    QCOMPARE(caption, kDownloadingCaption.toString());
    QVERIFY(!progressTexts.isEmpty());
    // The last step must show the full size, for example 900K/s[2048K/2048K], as 2 MiB is 2048
    // times 1024 bytes. The speed varies from run to run, so any digits will do.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+K/s\\[2048K/2048K\\]$")).match(progressTexts.last()).hasMatch(),
             qPrintable(progressTexts.last()));
    // The gauge counts bytes, not per cent.
    QCOMPARE(gaugeMaximum, int(UpdateRelease::kTwoMiB));

    // The dialog closed, then the main window ended without its question, then the upgrader.
    QTRY_VERIFY(!dialog);
    QVERIFY(MessageBox::history().isEmpty());
    const QString upgrader = f.service.app.context.UpgraderPath;
    QCOMPARE(f.service.app.readFile(QStringLiteral("KelUpgrader")), release.upgrader);
    QCOMPARE(f.startedPrograms, QStringList{upgrader});
    QVERIFY(!f.registryActiveAtStart);
    QVERIFY(f.startedAfterEnd);
    // The recorded start does not prove that the stored file can run. The mark comes from the
    // upgrader itself, a separate process, so it is waited for.
    QTRY_VERIFY(QFile::exists(UpdateSite::markPath(upgrader)));
}

void TestUpdateDialog::cancelHalfWay()
{
    WindowFixture f;
    UpdateRelease release;
    release.upgrader = UpdateRelease::markingUpgraderOfSize(UpdateRelease::kTwoMiB);
    QVERIFY(UpdateSite(f.updateSite.path()).publish(release));
    f.open();
    const QPointer<UpdateDialog> dialog = openDialog(f);
    QVERIFY(dialog);

    bool cancelled = false;
    auto* gauge = child<QProgressBar>(dialog, "PB_Progress");
    connect(gauge, &QProgressBar::valueChanged, this, [&](int value) {
        if (cancelled || value < gauge->maximum() / 2)
            return;
        cancelled = true;
        QTest::mouseClick(child<QPushButton>(dialog, "BitBtn2"), Qt::LeftButton);
    });
    QTest::mouseClick(child<QPushButton>(dialog, "BitBtn1"), Qt::LeftButton);

    QTRY_VERIFY_WITH_TIMEOUT(!dialog, 20000);
    QVERIFY(cancelled);
    QVERIFY(f.service.app.context.NoUpgradePending);
    // The abandoned download removes its temporary file when it has stopped.
    QTRY_COMPARE_WITH_TIMEOUT(LingeringThreads::running(), 0, 20000);
    QVERIFY(!fileStored(f));
    QVERIFY(MessageBox::history().isEmpty());
    QCOMPARE(f.endCalls, 0);

    // No hand-off: the main window ends later as usual, with its question.
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    f.action(QStringLiteral("N8"))->trigger();
    QCOMPARE(MessageBox::history().size(), 1);
    QCOMPARE(MessageBox::history().last().text, QStringLiteral("是否确定退出系统？"));
    QTRY_COMPARE_WITH_TIMEOUT(f.endCalls, 1, 20000);
    QVERIFY(f.startedPrograms.isEmpty());
}

void TestUpdateDialog::closedWhileTheSiteIsSilent()
{
    WindowFixture f;
    f.open();
    // A site that takes the request and never answers: the check would wait for its time-out.
    muhe::test::LoopbackPort silent(muhe::test::LoopbackPort::Kind::Silent);
    QVERIFY(silent.isValid());
    f.service.app.context.SiteUrl = silent.baseUrl();
    f.service.app.context.computeUpdateAddresses();

    f.action(QStringLiteral("N17"))->trigger();
    const QPointer<UpdateDialog> dialog = f.window().findChild<UpdateDialog*>();
    QVERIFY(dialog);
    // The check is under way (its overlay shows) and waits for the silent site.
    QTRY_VERIFY_WITH_TIMEOUT(WaitOverlay::current(), 20000);
    int checksRunningAtTheEnd = -1;
    connect(dialog, &QObject::destroyed, this, [&] { checksRunningAtTheEnd = LingeringThreads::running(); });
    dialog->reject(); // the window manager's close

    // The dialog went without waiting for the check, which ends alone and shows nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog, 20000);
    QCOMPARE(checksRunningAtTheEnd, 1);
    QTRY_COMPARE_WITH_TIMEOUT(LingeringThreads::running(), 0, 20000);
    QVERIFY(MessageBox::history().isEmpty());
    QVERIFY(!WaitOverlay::current());
}

void TestUpdateDialog::tamperedUpgrader()
{
    WindowFixture f;
    const UpdateSite site(f.updateSite.path());
    UpdateRelease release;
    QVERIFY(site.publish(release));
    f.open();
    const QPointer<UpdateDialog> dialog = openDialog(f);
    QVERIFY(dialog);
    // Changed after publish() and after the dialog's check, so the upgrade is offered as usual and
    // the mismatch shows up only once the file has been downloaded.
    QVERIFY(site.writeUpgrader(release.upgrader + "echo injected\n"));

    auto* button = child<QPushButton>(dialog, "BitBtn1");
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(MessageBox::history().size(), 1, 20000);
    QCOMPARE(MessageBox::history().last().caption, QStringLiteral("提示"));
    QCOMPARE(MessageBox::history().last().text, kChecksumMismatchText.toString());
    // After the mismatch the dialog is back in its state before the click, so the download can be
    // tried again.
    QCOMPARE(button->text(), kUpgradeCaption.toString());
    QVERIFY(button->isEnabled());
    QVERIFY(!child<QProgressBar>(dialog, "PB_Progress")->isVisible());
    QVERIFY(!child(dialog, "LB_Progress")->isVisible());
    QVERIFY(!fileStored(f));
    QCOMPARE(f.endCalls, 0);

    // With no download running, this button simply closes the dialog; in cancelHalfWay it breaks a
    // download off.
    QTest::mouseClick(child<QPushButton>(dialog, "BitBtn2"), Qt::LeftButton);
    QTRY_VERIFY(!dialog);
    QVERIFY(f.service.app.context.NoUpgradePending);
}

QTEST_MAIN(TestUpdateDialog)
#include "tst_updatedialog.moc"
