/*
 * Runs the update download end to end against an HTTP server on the loopback address and checks
 * what it leaves in the application folder. The usual path publishes a release into a temporary
 * site, lets the update check fetch its hash, then drives begin() and run() of the downloader and
 * compares outcome, message, files and waiting state. One server serves the whole run, while site
 * folder and application context are made anew before each test row. Two data tables bypass the
 * network and feed the progress text and the verdict on an arrived file directly.
 */
#include "appfixture.h"
#include "gatewaystandin.h"
#include "loopbackhttpserver.h"
#include "loopbackport.h"
#include "updatesite.h"

#include "app/clock.h"
#include "tools/downloadprogress.h"
#include "tools/updatechecker.h"
#include "tools/updatedownloader.h"
#include "tools/updatetexts.h"
#include "tools/upgraderhandoff.h"
#include "tools/upgraderverdict.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using muhe::DownloadProgress;
using muhe::UpdateDownloader;
using muhe::UpdateDownloadResult;
using muhe::UpgraderVerdict;
using muhe::standin::UpdateRelease;
using muhe::standin::UpdateSite;

namespace {

// Only the start of the message: a failed transfer appends its reason to it. The write-failure
// test uses it the other way round, to show that a local fault is not reported as a network error.
const QString kDownloadFailed = QStringLiteral("网络错误或更新文件不存在！");

} // namespace

// Qt Test calls the slots in the order of their declaration and runs a test once for each row of
// its _data slot. init() runs before every such row, so no row sees files or flags of the one
// before.
class UpdateDownloadTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void progressText_data();
    void progressText();
    void goodDownloadHandsOver();
    void cancelHalfWay();
    void refusedDownload_data();
    void refusedDownload();
    void closeDelimitedBody_data();
    void closeDelimitedBody();
    void whatMayBecomeTheUpgrader_data();
    void whatMayBecomeTheUpgrader();
    void fileCannotBeWritten_data();
    void fileCannotBeWritten();

private:
    QString upgraderPath() const { return m_app->context.UpgraderPath.get(); }
    QStringList appFolderFiles() const;
    // Asks the site as the program does, so the hash comes from the version file as published at
    // the moment of the call. A test that breaks the version file must do so before this, one that
    // breaks the upgrader after it.
    std::optional<QString> checkedSha256();

    // This and m_site are replaced by init(); m_server keeps its port and its list of requests
    // over all tests, which is why tests compare request counts and not absolute numbers.
    std::unique_ptr<muhe::test::AppFixture> m_app;
    std::unique_ptr<QTemporaryDir> m_site;
    std::unique_ptr<muhe::standin::GatewayStandin> m_server;
};

void UpdateDownloadTest::initTestCase()
{
    m_server = std::make_unique<muhe::standin::GatewayStandin>(muhe::standin::GatewayAccount{});
    QString error;
    // Port 0 leaves the choice to the system; init() reads the chosen port back for the site's
    // address.
    QVERIFY2(m_server->start(0, &error), qPrintable(error));
}

void UpdateDownloadTest::init()
{
    m_site = std::make_unique<QTemporaryDir>();
    // The server outlives each site folder, so it has to be pointed at the new one every time.
    m_server->setStaticRoot(m_site->path());
    m_app = std::make_unique<muhe::test::AppFixture>();
    m_app->context.SiteUrl = QStringLiteral("http://127.0.0.1:") + QString::number(m_server->port());
    // Below the 31 that the handwritten version file in refusedDownload() names, so that release
    // counts as newer.
    m_app->context.UpdateNo = 30;
    // Comes after SiteUrl is set. Tests that need another download address overwrite UpdateFileUrl
    // later, as a second call here would not be noticed by them.
    m_app->context.computeUpdateAddresses();
    // Starts as true so that a test can see begin() turn it to false.
    m_app->context.NoUpgradePending = true;
}

void UpdateDownloadTest::cleanupTestCase()
{
    m_server->stop();
}

QStringList UpdateDownloadTest::appFolderFiles() const
{
    // Hidden files are listed too: a leftover temporary file whose name starts with a dot would
    // otherwise go unnoticed.
    return QDir(m_app->dir.path()).entryList(QDir::Files | QDir::Hidden);
}

std::optional<QString> UpdateDownloadTest::checkedSha256()
{
    const muhe::UpdateCheckResult check = muhe::UpdateChecker(m_app->context).check();
    // Only a warning, because the QVERIFY macros return without a value and cannot be used in a
    // function that returns one. The test goes on with whatever hash the check gave.
    if (check.checkResult != muhe::UpdateCheck::Newer)
        qWarning("the check found no newer release");
    return check.sha256;
}

void UpdateDownloadTest::progressText_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("gaugeMaximum");

    // 2097152 bytes are 2048K, and 2048K in 4 seconds are 512K/s.
    QTest::newRow("2 MiB after 4000 ms") << UpdateRelease::kTwoMiB << UpdateRelease::kTwoMiB << qint64(4000)
                                         << QStringLiteral("512K/s[2048K/2048K]") << int(UpdateRelease::kTwoMiB);
    QTest::newRow("half after a second") << UpdateRelease::kTwoMiB << UpdateRelease::kTwoMiB / 2 << qint64(1000)
                                         << QStringLiteral("1024K/s[1024K/2048K]") << int(UpdateRelease::kTwoMiB);
    // Bytes become whole kilobytes before the speed is worked out: 3071 bytes count as 2K, and 2 *
    // 1000 / 3 gives 666. Dividing the bytes first would give 999. The total of 5000 shows as 4K,
    // yet the gauge keeps the exact 5000.
    QTest::newRow("kilobytes rounded down")
        << qint64(5000) << qint64(3071) << qint64(3) << QStringLiteral("666K/s[2K/4K]") << 5000;
    // No time has passed, so the speed is given as 0 instead of dividing by zero.
    QTest::newRow("same millisecond as the start")
        << qint64(4096) << qint64(2048) << qint64(0) << QStringLiteral("0K/s[2K/4K]") << 4096;
    // A total of -1 means the length is not known: the text drops the second figure and the gauge
    // maximum becomes 0. The speed still holds, 512K in 4 seconds being 128K/s.
    QTest::newRow("total unknown") << qint64(-1) << qint64(524288) << qint64(4000) << QStringLiteral("128K/s[512K]")
                                   << 0;
}

void UpdateDownloadTest::progressText()
{
    QFETCH(qint64, total);
    QFETCH(qint64, received);
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, text);
    QFETCH(int, gaugeMaximum);

    const DownloadProgress progress = muhe::describeDownloadProgress(total, received, elapsedMs);
    QCOMPARE(progress.text, text);
    QCOMPARE(progress.gaugeMaximum, gaugeMaximum);
    // The gauge counts plain bytes, also in the row whose maximum is 0.
    QCOMPARE(progress.gaugeValue, int(received));
}

void UpdateDownloadTest::goodDownloadHandsOver()
{
    UpdateRelease release;
    // Large enough to arrive in several pieces, which the check for more than one progress step
    // relies on.
    release.upgrader = UpdateRelease::markingUpgraderOfSize(UpdateRelease::kTwoMiB);
    QVERIFY(UpdateSite(m_site->path()).publish(release));
    m_app->writeFile(QStringLiteral("KelUpgrader"), "an older upgrader");

    // The clock moves only when told to. Advancing it by 4000 ms between begin() and run() fixes
    // the elapsed time, so the last text must read 2048K / 4 s = 512K/s however fast the transfer
    // really is.
    muhe::ManualClock clock;
    UpdateDownloader downloader(m_app->context, checkedSha256(), clock);
    downloader.begin();
    // The flag changes in begin() already, before run() has fetched anything.
    QVERIFY(!m_app->context.NoUpgradePending);
    clock.advance(std::chrono::milliseconds(4000));
    QList<DownloadProgress> progress;
    const UpdateDownloadResult result = downloader.run([&](const DownloadProgress& step) { progress.append(step); });

    QCOMPARE(result.outcome, UpdateDownloadResult::Outcome::Ready);
    QCOMPARE(result.message, QString());
    QVERIFY(progress.size() > 1);
    QCOMPARE(progress.last().text, QStringLiteral("512K/s[2048K/2048K]"));
    QCOMPARE(progress.last().gaugeValue, progress.last().gaugeMaximum);
    QCOMPARE(m_app->readFile(QStringLiteral("KelUpgrader")), release.upgrader);
    QVERIFY(QFileInfo(upgraderPath()).isExecutable());
    QCOMPARE(appFolderFiles(), QStringList{QStringLiteral("KelUpgrader")}); // no temporary file left

    QVERIFY(muhe::upgraderWaiting(m_app->context));
    QVERIFY(muhe::startWaitingUpgrader(m_app->context));
    // The started upgrader is a process of its own, so its mark file may appear a little later;
    // the macro keeps looking until it does or the time is up.
    QTRY_VERIFY(QFile::exists(UpdateSite::markPath(upgraderPath())));
}

void UpdateDownloadTest::cancelHalfWay()
{
    UpdateRelease release;
    release.upgrader = UpdateRelease::markingUpgraderOfSize(UpdateRelease::kTwoMiB);
    QVERIFY(UpdateSite(m_site->path()).publish(release));

    UpdateDownloader downloader(m_app->context, checkedSha256());
    downloader.begin();
    bool cancelled = false;
    int stepsAfterCancel = 0;
    // Cancels from inside the progress callback, at the first step that reaches 1048576 of the
    // 2097152 bytes. The test for cancelled comes first, so any step reported after that is
    // counted and not taken for another reason to cancel.
    const UpdateDownloadResult result = downloader.run([&](const DownloadProgress& step) {
        if (cancelled) {
            ++stepsAfterCancel;
        } else if (step.gaugeValue >= step.gaugeMaximum / 2) {
            downloader.cancel();
            cancelled = true;
        }
    });

    QVERIFY(cancelled);
    QCOMPARE(result.outcome, UpdateDownloadResult::Outcome::Cancelled);
    QCOMPARE(result.message, QString()); // nothing to tell: the user asked for it
    QCOMPARE(stepsAfterCancel, 0);
    // The half that had already arrived must be gone as well, temporary file included.
    QCOMPARE(appFolderFiles(), QStringList());
    QVERIFY(!muhe::upgraderWaiting(m_app->context));
    QVERIFY(!muhe::startWaitingUpgrader(m_app->context));
}

void UpdateDownloadTest::refusedDownload_data()
{
    // The key selects what refusedDownload() breaks; the message is only the expected beginning,
    // since details may follow it.
    QTest::addColumn<QString>("breakage");
    QTest::addColumn<QString>("message");

    QTest::newRow("empty body") << QStringLiteral("empty") << QStringLiteral("暂无更新文件！");
    QTest::newRow("404 page is not stored")
        << QStringLiteral("missing") << kDownloadFailed + QStringLiteral("原因：HTTP 404");
    QTest::newRow("file differs from its sha256")
        << QStringLiteral("tampered") << QStringLiteral("更新文件校验失败（SHA-256不一致），未保存！");
    // A hash field of the wrong type must be refused like a wrong hash, not treated as if none
    // were named.
    QTest::newRow("sha256 that is not text")
        << QStringLiteral("shaNotText") << QStringLiteral("更新文件校验失败（SHA-256不一致），未保存！");
    QTest::newRow("unreachable") << QStringLiteral("unreachable")
                                 << kDownloadFailed + QStringLiteral("原因：Failed to connect");
    // Over plain http nothing else vouches for the file: not even asked for.
    QTest::newRow("http site without sha256")
        << QStringLiteral("noSha256") << muhe::kUnverifiableUpgraderText.toString();
}

void UpdateDownloadTest::refusedDownload()
{
    QFETCH(QString, breakage);
    QFETCH(QString, message);

    const UpdateSite site(m_site->path());
    UpdateRelease release;
    if (breakage == QLatin1String("empty"))
        release.upgrader.clear();
    release.withSha256 = breakage != QLatin1String("noSha256");
    // The site is published whole first; each breakage then changes one thing. The version file is
    // altered before the check reads it, while the upgrader is removed or altered after it, so the
    // hash in hand belongs to the original file.
    QVERIFY(site.publish(release));
    if (breakage == QLatin1String("shaNotText"))
        QVERIFY(site.writeVersionFile(R"({"version":"31","title":"t","content":"c","sha256":true})"));
    const std::optional<QString> sha256 = checkedSha256();
    // Made in every row but used by "unreachable" alone; it has to live through run() so that the
    // port goes on refusing.
    muhe::test::LoopbackPort refused{muhe::test::LoopbackPort::Kind::Refusing};
    if (breakage == QLatin1String("missing"))
        QVERIFY(QFile::remove(site.upgraderFilePath()));
    else if (breakage == QLatin1String("tampered"))
        QVERIFY(site.writeUpgrader(release.upgrader + "echo injected\n"));
    else if (breakage == QLatin1String("unreachable"))
        m_app->context.UpdateFileUrl =
            QStringLiteral("http://127.0.0.1:%1/down/upload/soft/x64/1.4/c/cltupdate.exe").arg(refused.port());
    m_app->writeFile(QStringLiteral("KelUpgrader"), "an older upgrader");
    // Taken after the update check, whose own requests must not count as the download's.
    const qsizetype requestsBefore = m_server->requests().size();

    UpdateDownloader downloader(m_app->context, sha256);
    downloader.begin();
    // An empty callback is allowed: nobody listens to the progress here.
    const UpdateDownloadResult result = downloader.run({});

    QCOMPARE(result.outcome, UpdateDownloadResult::Outcome::Failed);
    QVERIFY2(result.message.startsWith(message), qPrintable(result.message));
    QCOMPARE(appFolderFiles(), QStringList()); // the older upgrader is gone, nothing new is stored
    QVERIFY(!muhe::upgraderWaiting(m_app->context));
    if (breakage == QLatin1String("noSha256"))
        QCOMPARE(m_server->requests().size(), requestsBefore);
}

void UpdateDownloadTest::closeDelimitedBody_data()
{
    QTest::addColumn<bool>("cut");
    QTest::newRow("whole, its sha256 matches") << false;
    QTest::newRow("cut short") << true;
}

// A body that only the closing connection ends: its hash alone shows whether all of it came.
void UpdateDownloadTest::closeDelimitedBody()
{
    QFETCH(bool, cut);

    const QByteArray upgrader = UpdateRelease::markingUpgrader();
    // The reply is built at each request from cut and upgrader, captured by reference; both are
    // declared before the server and so outlive it.
    muhe::standin::LoopbackHttpServer site([&](const muhe::standin::RecordedRequest&) {
        muhe::standin::HttpReply reply;
        reply.contentType = "application/octet-stream";
        reply.body = cut ? upgrader.left(10) : upgrader;
        // Without a length the client cannot tell 10 bytes cut from a longer body from a complete
        // one.
        reply.withoutContentLength = true;
        return reply;
    });
    QString error;
    QVERIFY2(site.start(0, &error), qPrintable(error));
    m_app->context.UpdateFileUrl = QStringLiteral("http://127.0.0.1:%1/cltupdate.exe").arg(site.port());
    // Taken from the whole upgrader in both rows, so the cut body cannot match. The hash goes
    // straight to the downloader, with no update check in between.
    const QString sha256 = QString::fromLatin1(QCryptographicHash::hash(upgrader, QCryptographicHash::Sha256).toHex());

    UpdateDownloader downloader(m_app->context, sha256);
    downloader.begin();
    const UpdateDownloadResult result = downloader.run({});
    site.stop();

    if (cut) {
        QCOMPARE(result.outcome, UpdateDownloadResult::Outcome::Failed);
        QCOMPARE(result.message, muhe::kChecksumMismatchText.toString());
        QCOMPARE(appFolderFiles(), QStringList());
    } else {
        QCOMPARE(result.outcome, UpdateDownloadResult::Outcome::Ready);
        QCOMPARE(m_app->readFile(QStringLiteral("KelUpgrader")), upgrader);
    }
}

void UpdateDownloadTest::whatMayBecomeTheUpgrader_data()
{
    QTest::addColumn<bool>("https");
    QTest::addColumn<int>("sha256"); // -1 none named, 0 named and differs, 1 named and matches
    QTest::addColumn<qint64>("announced");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<UpgraderVerdict>("verdict");

    // Over https the verified certificate vouches for the file; the hash may be missing.
    QTest::newRow("https, no sha256, whole") << true << -1 << qint64(2048) << qint64(2048) << UpgraderVerdict::Keep;
    // With neither a length nor a hash nothing proves that the end arrived, so the file counts as
    // incomplete even over https.
    QTest::newRow("https, no sha256, no length")
        << true << -1 << qint64(-1) << qint64(2048) << UpgraderVerdict::Incomplete;
    QTest::newRow("https, no sha256, short") << true << -1 << qint64(2048) << qint64(10) << UpgraderVerdict::Incomplete;
    // A matching hash makes up for the missing length.
    QTest::newRow("https, sha256 matches, no length")
        << true << 1 << qint64(-1) << qint64(2048) << UpgraderVerdict::Keep;
    QTest::newRow("https, sha256 differs")
        << true << 0 << qint64(2048) << qint64(2048) << UpgraderVerdict::ChecksumMismatch;
    QTest::newRow("https, empty") << true << -1 << qint64(0) << qint64(0) << UpgraderVerdict::Empty;
    // Over plain http only the hash vouches for it.
    QTest::newRow("http, no sha256, whole")
        << false << -1 << qint64(2048) << qint64(2048) << UpgraderVerdict::Unverifiable;
    QTest::newRow("http, sha256 matches, no length")
        << false << 1 << qint64(-1) << qint64(2048) << UpgraderVerdict::Keep;
    QTest::newRow("http, sha256 differs, no length")
        << false << 0 << qint64(-1) << qint64(10) << UpgraderVerdict::ChecksumMismatch;
    // Shorter than announced is cut, whatever the hash says.
    QTest::newRow("http, sha256 matches, short")
        << false << 1 << qint64(4096) << qint64(2048) << UpgraderVerdict::Incomplete;
    // Emptiness is judged ahead of the hash: zero bytes are refused even when the hash matches.
    QTest::newRow("http, sha256 matches, empty") << false << 1 << qint64(-1) << qint64(0) << UpgraderVerdict::Empty;
}

void UpdateDownloadTest::whatMayBecomeTheUpgrader()
{
    QFETCH(bool, https);
    QFETCH(int, sha256);
    QFETCH(qint64, announced);
    QFETCH(qint64, received);
    QFETCH(UpgraderVerdict, verdict);

    muhe::UpgraderArrival arrival;
    arrival.https = https;
    // For -1 the field keeps its default, which is how an arrival says that no hash was named.
    if (sha256 >= 0)
        arrival.sha256Matches = sha256 == 1;
    arrival.announced = announced;
    arrival.received = received;
    QCOMPARE(muhe::judgeUpgrader(arrival), verdict);
}

void UpdateDownloadTest::fileCannotBeWritten_data()
{
    QTest::addColumn<bool>("atCreation"); // else at the second write
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");
    QTest::newRow("disk full") << false << ENOSPC << muhe::kDiskFullText.toString();
    QTest::newRow("write error") << false << EIO << muhe::kUpgraderNotWrittenText.toString();
    QTest::newRow("disk full at creation") << true << ENOSPC << muhe::kDiskFullText.toString();
    // An exhausted quota is told to the user as a full disk, while EIO and EACCES get the general
    // text.
    QTest::newRow("quota exceeded at creation") << true << EDQUOT << muhe::kDiskFullText.toString();
    QTest::newRow("folder refuses creation") << true << EACCES << muhe::kUpgraderNotWrittenText.toString();
}

// The trouble is told as what it is, not as a network error, and nothing is left behind.
void UpdateDownloadTest::fileCannotBeWritten()
{
    QFETCH(bool, atCreation);
    QFETCH(int, error);
    QFETCH(QString, message);

    UpdateRelease release;
    release.upgrader = UpdateRelease::markingUpgraderOfSize(UpdateRelease::kTwoMiB);
    QVERIFY(UpdateSite(m_site->path()).publish(release));
    m_app->writeFile(QStringLiteral("KelUpgrader"), "an older upgrader");

    // The bytes go where a full disk sends them: /dev/full answers every write with ENOSPC.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    QVERIFY(full >= 0);
    // A failing check returns from the function early; the guard closes the descriptor then too.
    // Declared before the downloader, it runs after the downloader is gone.
    const auto closeFull = qScopeGuard([full] { ::close(full); });
    qint64 writes = 0;
    UpdateDownloader downloader(m_app->context, checkedSha256());
    downloader.setFileWriter([&](int fd, const char* data, size_t size) -> ssize_t {
        // Lets the first piece reach the real file, so that there is something half written to
        // clean up when the second fails.
        if (++writes == 1)
            return ::write(fd, data, size); // the first piece fits
        if (error == ENOSPC)
            return ::write(full, data, size);
        // Keeps the contract of write(): -1 with the reason in errno.
        errno = error;
        return -1;
    });
    if (atCreation) {
        // Fails before any file exists, so the writer above must never be called and the site
        // never asked.
        downloader.setFileCreator([error](char*, int) {
            errno = error;
            return -1;
        });
    }
    const qsizetype requestsBefore = m_server->requests().size();
    downloader.begin();
    const UpdateDownloadResult result = downloader.run({});

    QCOMPARE(result.outcome, UpdateDownloadResult::Outcome::Failed);
    QVERIFY2(result.message.startsWith(message), qPrintable(result.message));
    // The message has to name the folder, so the user knows where the trouble is.
    QVERIFY2(result.message.contains(m_app->dir.path()), qPrintable(result.message));
    QVERIFY(!result.message.contains(kDownloadFailed));
    // One write that fits and one that fails; a third would mean the download went on after the
    // error.
    QCOMPARE(writes, atCreation ? 0 : 2); // the transfer stopped at the failed write
    if (atCreation)
        QCOMPARE(m_server->requests().size(), requestsBefore); // nothing asked of the site
    QCOMPARE(appFolderFiles(), QStringList());
    QVERIFY(!muhe::upgraderWaiting(m_app->context));
}

// Needs no display: this main creates only a core application.
QTEST_GUILESS_MAIN(UpdateDownloadTest)
#include "tst_updatedownload.moc"
