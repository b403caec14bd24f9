#include "platform/autostartfolder.h"
#include "tools/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using muhe::AutoStart;
using muhe::AutoStartFolder;
using muhe::AutoStartOutcome;

namespace {

const QString kTitle = QStringLiteral("沐禾短信助理1.4");

// How a desktop environment reads an Exec value back into arguments: string escapes first, then
// the quoting, then "%%".
QStringList readExecValue(const QString& value)
{
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value.at(++i);
            unescaped += next == QLatin1Char('n') ? QChar(u'\n') : next == QLatin1Char('t') ? QChar(u'\t') : next;
        } else {
            unescaped += value.at(i);
        }
    }
    QStringList arguments;
    QString current;
    bool inQuotes = false;
    bool started = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped.at(i);
        if (inQuotes && c == QLatin1Char('\\') && i + 1 < unescaped.size()) {
            current += unescaped.at(++i);
        } else if (c == QLatin1Char('"')) {
            inQuotes = !inQuotes;
            started = true;
        } else if (c == QLatin1Char(' ') && !inQuotes) {
            if (started)
                arguments.append(current);
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    if (started)
        arguments.append(current);
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return arguments;
}

QString execLineOf(const QString& entryFile)
{
    QFile file(entryFile);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Exec=")))
            return line.mid(5);
    }
    return QString();
}

} // namespace

class AutoStartTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void twoTogglesWriteThenRemove();
    void execLine_data();
    void execLine();
    void entryOfAnotherTitleIsNotSeen();
    void noRightToChange_data();
    void noRightToChange();
};

void AutoStartTest::twoTogglesWriteThenRemove()
{
    QTemporaryDir folder;
    const AutoStart autoStart(kTitle, QStringLiteral("/opt/muhe/muhe-sms"), AutoStartFolder(folder.path()));
    const QString entry = folder.filePath(kTitle + QStringLiteral(".desktop"));

    AutoStartOutcome outcome = autoStart.sync(false);
    QCOMPARE(outcome.result, 0);
    QCOMPARE(outcome.checked, std::optional<bool>(false));

    outcome = autoStart.sync(true);
    QCOMPARE(outcome.result, 2);
    QCOMPARE(outcome.checked, std::optional<bool>(true));
    QCOMPARE(muhe::autoStartMessage(outcome.result), QStringLiteral("设置开机【启动】成功！"));
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()),
             QStringLiteral("[Desktop Entry]\nType=Application\nName=沐禾短信助理1.4\n"
                            "Exec=/opt/muhe/muhe-sms -KelSrv 5000\n"));
    // Machine-wide: every user's session must be able to read it.
    QVERIFY(QFileInfo(entry).permissions().testFlag(QFileDevice::ReadOther));

    QCOMPARE(autoStart.sync(false).checked, std::optional<bool>(true));

    outcome = autoStart.sync(true);
    QCOMPARE(outcome.result, 1);
    QCOMPARE(outcome.checked, std::optional<bool>(false));
    QCOMPARE(muhe::autoStartMessage(outcome.result), QStringLiteral("设置开机【不启动】成功！"));
    QVERIFY(!QFile::exists(entry));
}

void AutoStartTest::execLine_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("exec"); // empty: only the round trip is checked

    QTest::newRow("plain path") << QStringLiteral("/opt/muhe/muhe-sms")
                                << QStringLiteral("/opt/muhe/muhe-sms -KelSrv 5000");
    QTest::newRow("path with blanks is quoted")
        << QStringLiteral("/opt/Muhe SMS/muhe sms") << QStringLiteral("\"/opt/Muhe SMS/muhe sms\" -KelSrv 5000");
    QTest::newRow("percent sign") << QStringLiteral("/opt/100%/muhe-sms")
                                  << QStringLiteral("/opt/100%%/muhe-sms -KelSrv 5000");
    QTest::newRow("backslash takes four")
        << QStringLiteral("/opt/a\\b/muhe-sms") << QStringLiteral("\"/opt/a\\\\\\\\b/muhe-sms\" -KelSrv 5000");
    QTest::newRow("shell characters") << QStringLiteral("/opt/$HOME `id` \"x\" 'y' (z);&|<>~*?#/muhe-sms") << QString();
}

void AutoStartTest::execLine()
{
    QFETCH(QString, executable);
    QFETCH(QString, exec);

    QTemporaryDir folder;
    const AutoStart autoStart(kTitle, executable, AutoStartFolder(folder.path()));
    QCOMPARE(autoStart.sync(true).result, 2);
    const QString written = execLineOf(folder.filePath(kTitle + QStringLiteral(".desktop")));
    if (!exec.isEmpty())
        QCOMPARE(written, exec);
    QCOMPARE(readExecValue(written), (QStringList{executable, QStringLiteral("-KelSrv"), QStringLiteral("5000")}));
}

void AutoStartTest::entryOfAnotherTitleIsNotSeen()
{
    QTemporaryDir folder;
    QFile older(folder.filePath(QStringLiteral("沐禾短信助理1.3.desktop")));
    QVERIFY(older.open(QIODevice::WriteOnly));
    older.write("[Desktop Entry]\nType=Application\nName=沐禾短信助理1.3\nExec=/opt/old -KelSrv 5000\n");
    older.close();

    const AutoStart autoStart(kTitle, QStringLiteral("/opt/muhe/muhe-sms"), AutoStartFolder(folder.path()));
    QCOMPARE(autoStart.sync(false).checked, std::optional<bool>(false));
    QCOMPARE(autoStart.sync(true).result, 2);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 2);
}

void AutoStartTest::noRightToChange_data()
{
    QTest::addColumn<bool>("folderExists");
    QTest::newRow("folder missing") << false;
    QTest::newRow("folder read-only") << true;
}

void AutoStartTest::noRightToChange()
{
    QFETCH(bool, folderExists);
    if (folderExists && ::geteuid() == 0)
        QSKIP("root may write a read-only folder");

    QTemporaryDir parent;
    const QString path = parent.filePath(QStringLiteral("autostart"));
    const auto restore = qScopeGuard(
        [&] { QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner); });
    if (folderExists) {
        QVERIFY(QDir().mkpath(path));
        QFile existing(path + QLatin1Char('/') + kTitle + QStringLiteral(".desktop"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    const AutoStart autoStart(kTitle, QStringLiteral("/opt/muhe/muhe-sms"), AutoStartFolder(path));

    QCOMPARE(autoStart.sync(false).checked, std::optional<bool>(false)); // even where an entry exists
    const AutoStartOutcome outcome = autoStart.sync(true);
    QCOMPARE(outcome.result, -1);
    QCOMPARE(outcome.checked, std::nullopt);
    QVERIFY(!outcome.problem.isEmpty());
    QCOMPARE(muhe::autoStartMessage(outcome.result), QStringLiteral("设置失败！"));
    QVERIFY(!QFileInfo::exists(path) || QDir(path).entryList(QDir::Files).size() == 1);
}

QTEST_GUILESS_MAIN(AutoStartTest)
#include "tst_autostart.moc"
