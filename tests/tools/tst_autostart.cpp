/*
 * Checks AutoStart against real files: the tests make a program, let sync() write or remove a
 * desktop entry for it, and look at both the outcome and the folder. sync(false) asks whether the
 * entry is set, sync(true) switches it over. In the outcomes checked here, result is 0 for a mere
 * question, 2 for switched on, 1 for switched off and -1 for a failure, which leaves checked
 * without a value. readExecValue() reads the written Exec line back, so quoting is judged by the
 * arguments it yields as well as by its spelling.
 */
#include "platform/autostartfolder.h"
#include "tools/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using muhe::AutoStart;
using muhe::AutoStartFolder;
using muhe::AutoStartOutcome;

namespace {

// Gives the entry its file name, with .desktop added, as well as the Name key inside it.
const QString kTitle = QStringLiteral("沐禾短信助理1.4");

// How a desktop environment reads an Exec value back into arguments: string escapes first, then
// the quoting, then "%%".
QStringList readExecValue(const QString& value)
{
    // The first pass undoes the string escapes: two backslashes become one, a backslash before n
    // or t becomes a line break or a tab, and before another character it just goes. One at the
    // very end has no partner and stays.
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value.at(++i);
            unescaped += next == QLatin1Char('n') ? QChar(u'\n') : next == QLatin1Char('t') ? QChar(u'\t') : next;
        } else {
            unescaped += value.at(i);
        }
    }
    // The second pass splits at blanks outside quotes. Four backslashes in the file are two by
    // now, and become one here, since a backslash escapes the next character only within quotes.
    QStringList arguments;
    QString current;
    bool inQuotes = false;
    // Tells an empty quoted argument from none: a pair of quotes sets it without adding to
    // current, so it yields an empty string, while two blanks in a row yield nothing.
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
    // The last argument has no blank after it to end it.
    if (started)
        arguments.append(current);
    // Other uses of the percent sign, the field codes, are left as they are.
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return arguments;
}

// Returns what follows "Exec=" on the first such line, with its escapes still in place; an empty
// string if the file can't be opened or has no such line.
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

// A program file at `path`, 0755, in folders made as needed; the path back.
QString makeProgram(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("#!/bin/sh\n");
    file.close();
    // A new file's mode depends on the umask, so it is set outright: without a right to write for
    // group or others, which replaceableProgramIsRefused() later grants on purpose.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther);
    return path;
}

// Calls chmod() itself because Qt's permission flags have none for the sticky bit, which one row
// needs.
bool setMode(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// The permission bits with setuid, setgid and sticky but without the file type; 0 if stat() fails,
// which matches none of the modes expected here.
mode_t modeOf(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : mode_t(0);
}

} // namespace

// The folder in m_programs lasts as long as the test object, so tests and data rows share the
// programs in it. The folders for the entries are local to the test functions, which run once per
// data row, so no entry carries over from one run to the next.
class AutoStartTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void twoTogglesWriteThenRemove();
    void userFolderIsTheDefault_data();
    void userFolderIsTheDefault();
    void missingFolderIsMadePrivate();
    void execLine_data();
    void execLine();
    void entryOfAnotherTitleIsNotSeen();
    void entryNamesTheApplicationFolder();
    void noRightToChange_data();
    void noRightToChange();
    void replaceableProgramIsRefused_data();
    void replaceableProgramIsRefused();

private:
    QTemporaryDir m_programs; // the folder of the programs the entries start
};

// Takes one entry through its life: absent, written, still there when asked about, removed. Both
// toggles are the same call, sync(true); what it does depends on the entry it finds.
void AutoStartTest::twoTogglesWriteThenRemove()
{
    QTemporaryDir folder;
    const QString program = makeProgram(m_programs.filePath(QStringLiteral("muhe/muhe-sms")));
    const AutoStart autoStart(kTitle, program, AutoStartFolder(folder.path()));
    const QString entry = folder.filePath(kTitle + QStringLiteral(".desktop"));

    AutoStartOutcome outcome = autoStart.sync(false);
    QCOMPARE(outcome.result, 0);
    QCOMPARE(outcome.checked, std::optional<bool>(false));

    outcome = autoStart.sync(true);
    QCOMPARE(outcome.result, 2);
    QCOMPARE(outcome.checked, std::optional<bool>(true));
    QCOMPARE(muhe::autoStartMessage(outcome), QStringLiteral("设置开机【启动】成功！"));
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The whole file is compared, so a further key or another order of lines fails here too. The
    // program's path is expected without quotes, which holds while the temporary folder's path has
    // no character that needs them.
    QCOMPARE(QString::fromUtf8(file.readAll()),
             QStringLiteral("[Desktop Entry]\nType=Application\nName=沐禾短信助理1.4\nExec=") + program +
                 QStringLiteral(" -KelSrv 5000\n"));
    // Readable by the session however it reads it (also from a machine-wide folder).
    QVERIFY(QFileInfo(entry).permissions().testFlag(QFileDevice::ReadOther));

    // Asking must not switch: the entry has to be there still for the next call to remove.
    QCOMPARE(autoStart.sync(false).checked, std::optional<bool>(true));

    outcome = autoStart.sync(true);
    QCOMPARE(outcome.result, 1);
    QCOMPARE(outcome.checked, std::optional<bool>(false));
    QCOMPARE(muhe::autoStartMessage(outcome), QStringLiteral("设置开机【不启动】成功！"));
    QVERIFY(!QFile::exists(entry));
}

// A program run on a folder of its own starts on it at the next logon; an entry for another
// folder (or one written before entries named their folder) is not shown as set, and switching
// on replaces it.
void AutoStartTest::entryNamesTheApplicationFolder()
{
    QTemporaryDir folder;
    const QString program = makeProgram(m_programs.filePath(QStringLiteral("muhe/muhe-sms")));
    // The blank makes quotes necessary around the folder, and the Chinese characters have to come
    // through the file as UTF-8.
    const QString appDir = QStringLiteral("/srv/短信 助理");
    const AutoStart autoStart(kTitle, program, AutoStartFolder(folder.path()), appDir);
    // command() holds the bare arguments; the quotes appear only in the Exec line, checked below.
    QCOMPARE(autoStart.command(), (QStringList{program, QStringLiteral("--app-dir"), appDir, QStringLiteral("-KelSrv"),
                                               QStringLiteral("5000")}));
    QCOMPARE(autoStart.sync(true).result, 2);
    QFile file(folder.filePath(kTitle + QStringLiteral(".desktop")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(file.readAll())
                .contains(QStringLiteral("Exec=%1 --app-dir \"/srv/短信 助理\" -KelSrv 5000\n").arg(program)));
    QCOMPARE(autoStart.sync(false).checked, std::optional<bool>(true));

    // Same title, so same entry file, but another application folder: the entry just written
    // counts as not set for this object.
    const AutoStart otherFolder(kTitle, program, AutoStartFolder(folder.path()), QStringLiteral("/srv/other"));
    QCOMPARE(otherFolder.sync(false).checked, std::optional<bool>(false));
    // Because the entry found isn't its own, this switches on (2) instead of removing (1) and
    // overwrites the file. Afterwards the two objects have changed places: otherFolder reports
    // set, autoStart not set.
    const AutoStartOutcome replaced = otherFolder.sync(true);
    QCOMPARE(replaced.result, 2);
    QCOMPARE(otherFolder.sync(false).checked, std::optional<bool>(true));
    QCOMPARE(autoStart.sync(false).checked, std::optional<bool>(false));
}

void AutoStartTest::userFolderIsTheDefault_data()
{
    QTest::addColumn<QByteArray>("configHome"); // null: not set
    QTest::addColumn<QString>("folder");
    // The slash at the end must not lead to a double one in the result.
    QTest::newRow("XDG_CONFIG_HOME") << QByteArray("/srv/cfg/") << QStringLiteral("/srv/cfg/autostart");
    QTest::newRow("not set") << QByteArray() << QStringLiteral("/home/wang/.config/autostart");
    QTest::newRow("relative, so ignored") << QByteArray("cfg") << QStringLiteral("/home/wang/.config/autostart");
}

void AutoStartTest::userFolderIsTheDefault()
{
    QFETCH(QByteArray, configHome);
    QFETCH(QString, folder);

    const QByteArray home = qgetenv("HOME");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    // Set up before the first change: a failing QCOMPARE returns from the function at once, and
    // the tests after it still need the old environment.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", home);
        // qgetenv() gives a null array for a variable that isn't set and an empty one for a
        // variable set to nothing, so isNull() and not isEmpty() decides between unsetting and
        // setting.
        config.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", config);
    });
    qputenv("HOME", "/home/wang");
    configHome.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", configHome);
    QCOMPARE(AutoStartFolder::defaultFolder(), folder);
}

// A fresh account has no ~/.config/autostart: the first entry makes it, the user's alone.
void AutoStartTest::missingFolderIsMadePrivate()
{
    QTemporaryDir home;
    // Two levels are missing, .config and autostart inside it; the mode is checked on both, as
    // sync() has to make both.
    const QString config = home.filePath(QStringLiteral(".config"));
    const QString folder = config + QStringLiteral("/autostart");
    const AutoStart autoStart(kTitle, makeProgram(m_programs.filePath(QStringLiteral("muhe-sms"))),
                              AutoStartFolder(folder));

    // A missing folder means "not set" and isn't a failure.
    QCOMPARE(autoStart.sync(false).checked, std::optional<bool>(false));
    QCOMPARE(autoStart.sync(true).result, 2);
    QVERIFY(QFile::exists(folder + QLatin1Char('/') + kTitle + QStringLiteral(".desktop")));
    QCOMPARE(modeOf(config), mode_t(0700));
    QCOMPARE(modeOf(folder), mode_t(0700));
    QCOMPARE(autoStart.sync(false).checked, std::optional<bool>(true));
}

void AutoStartTest::execLine_data()
{
    QTest::addColumn<QString>("name"); // under the programs' folder
    QTest::addColumn<QString>("exec"); // "DIR" stands for that folder; empty: only the round trip is checked

    QTest::newRow("plain path") << QStringLiteral("muhe/muhe-sms") << QStringLiteral("DIR/muhe/muhe-sms -KelSrv 5000");
    QTest::newRow("path with blanks is quoted")
        << QStringLiteral("Muhe SMS/muhe sms") << QStringLiteral("\"DIR/Muhe SMS/muhe sms\" -KelSrv 5000");
    // A single percent sign would begin a field code in an Exec value, so it is doubled. It needs
    // no quotes.
    QTest::newRow("percent sign") << QStringLiteral("100%/muhe-sms")
                                  << QStringLiteral("DIR/100%%/muhe-sms -KelSrv 5000");
    // The folder's name holds one backslash. Quoting doubles it and the string escape doubles both
    // again, which makes four in the file; the C++ literal needs eight characters for those. The
    // backslash also calls for the quotes.
    QTest::newRow("backslash takes four")
        << QStringLiteral("a\\b/muhe-sms") << QStringLiteral("\"DIR/a\\\\\\\\b/muhe-sms\" -KelSrv 5000");
    // No spelling is fixed here: what counts is that the same characters come back. The one slash
    // is that before muhe-sms, so all the others belong to a single folder name.
    QTest::newRow("shell characters") << QStringLiteral("$HOME `id` \"x\" 'y' (z);&|<>~*?#/muhe-sms") << QString();
}

void AutoStartTest::execLine()
{
    QFETCH(QString, name);
    QFETCH(QString, exec);

    QTemporaryDir folder;
    const QString executable = makeProgram(m_programs.filePath(name));
    QVERIFY(!executable.isEmpty());
    const AutoStart autoStart(kTitle, executable, AutoStartFolder(folder.path()));
    QCOMPARE(autoStart.sync(true).result, 2);
    const QString written = execLineOf(folder.filePath(kTitle + QStringLiteral(".desktop")));
    // DIR is filled in only now, since the temporary folder has another path in each run.
    if (!exec.isEmpty())
        QCOMPARE(written, QString(exec).replace(QStringLiteral("DIR"), m_programs.path()));
    // Comparing the whole list also shows that no blank in the path has split it: there must be
    // exactly three arguments.
    QCOMPARE(readExecValue(written), (QStringList{executable, QStringLiteral("-KelSrv"), QStringLiteral("5000")}));
}

// The other entry differs in the last digit of its title and starts its program with the same
// arguments. It must neither count as this title's entry nor be touched when that one is written.
void AutoStartTest::entryOfAnotherTitleIsNotSeen()
{
    QTemporaryDir folder;
    QFile older(folder.filePath(QStringLiteral("沐禾短信助理1.3.desktop")));
    QVERIFY(older.open(QIODevice::WriteOnly));
    older.write("[Desktop Entry]\nType=Application\nName=沐禾短信助理1.3\nExec=/opt/old -KelSrv 5000\n");
    older.close();

    const AutoStart autoStart(kTitle, makeProgram(m_programs.filePath(QStringLiteral("muhe-sms"))),
                              AutoStartFolder(folder.path()));
    QCOMPARE(autoStart.sync(false).checked, std::optional<bool>(false));
    QCOMPARE(autoStart.sync(true).result, 2);
    // The older entry and the new one beside it.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 2);
}

void AutoStartTest::noRightToChange_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a file where a folder above should be") << QStringLiteral("file");
    QTest::newRow("folder missing, its parent read-only") << QStringLiteral("parentReadOnly");
    QTest::newRow("folder read-only") << QStringLiteral("readOnly");
}

void AutoStartTest::noRightToChange()
{
    QFETCH(QString, kind);
    // Root isn't held back by the mode of a folder, so the read-only rows would succeed. A file in
    // a folder's place stops root as well, so that row runs for everyone.
    if (kind != QLatin1String("file") && ::geteuid() == 0)
        QSKIP("root may write a read-only folder");

    QTemporaryDir parent;
    QString path = parent.filePath(QStringLiteral("autostart"));
    // The folder that loses its right to write: autostart itself for "readOnly", the one above it
    // for "parentReadOnly".
    const QString locked = kind == QLatin1String("readOnly") ? path : parent.path();
    // QTemporaryDir can't empty a folder it may not write, so the right has to come back on every
    // way out. Being declared after parent, this runs before parent's destructor.
    const auto restore = qScopeGuard([&] { setMode(locked, 0700); });
    if (kind == QLatin1String("file")) {
        // config is a regular file here, so no folder can be made beneath it.
        path = makeProgram(parent.filePath(QStringLiteral("config"))) + QStringLiteral("/autostart");
    } else {
        if (kind == QLatin1String("readOnly")) {
            QVERIFY(QDir().mkpath(path));
            QFile existing(path + QLatin1Char('/') + kTitle + QStringLiteral(".desktop"));
            QVERIFY(existing.open(QIODevice::WriteOnly));
            existing.close();
        }
        // 0500 still allows listing and entering, so it is the right to write alone that is
        // lacking. It comes last because the entry above must be written first.
        QVERIFY(setMode(locked, 0500));
    }
    const AutoStart autoStart(kTitle, makeProgram(m_programs.filePath(QStringLiteral("muhe-sms"))),
                              AutoStartFolder(path));

    QCOMPARE(autoStart.sync(false).checked, std::optional<bool>(false)); // even where an entry exists
    const AutoStartOutcome outcome = autoStart.sync(true);
    QCOMPARE(outcome.result, -1);
    QCOMPARE(outcome.checked, std::nullopt);
    QVERIFY(!outcome.problem.isEmpty());
    QCOMPARE(muhe::autoStartMessage(outcome), QStringLiteral("设置失败！"));
    // A failed switch leaves nothing behind: either the folder still doesn't exist, or it holds
    // just the one file made above.
    QVERIFY(!QFileInfo::exists(path) || QDir(path).entryList(QDir::Files).size() == 1);
}

void AutoStartTest::replaceableProgramIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("place"); // under the programs' folder, where others could change things; empty: none

    QTest::newRow("program writable by all") << QStringLiteral("fileOpen") << QStringLiteral("bin/muhe-sms");
    QTest::newRow("its folder writable by the group") << QStringLiteral("folderGroup") << QStringLiteral("bin");
    QTest::newRow("a folder above writable by all") << QStringLiteral("aboveOpen") << QStringLiteral(".");
    QTest::newRow("a link to a program in an open folder") << QStringLiteral("link") << QStringLiteral("open");
    QTest::newRow("program of another user") << QStringLiteral("foreign") << QStringLiteral("bin/muhe-sms");
    // In a sticky folder a file can be renamed or deleted only by its owner, the folder's owner or
    // root. Others can't put their own program in its place, so this row expects success.
    QTest::newRow("open folder with the sticky bit") << QStringLiteral("sticky") << QString();
}

// An entry starts its program at every logon of this user: whoever else may replace that program
// would have their own code run under this user's name.
void AutoStartTest::replaceableProgramIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, place);

    QTemporaryDir root; // 0700, ours
    QTemporaryDir folder;
    const QString base = root.filePath(QStringLiteral("apps"));
    QString program = makeProgram(base + QStringLiteral("/bin/muhe-sms"));
    QVERIFY(!program.isEmpty());
    if (kind == QLatin1String("fileOpen")) {
        QVERIFY(setMode(program, 0777));
    } else if (kind == QLatin1String("folderGroup")) {
        QVERIFY(setMode(base + QStringLiteral("/bin"), 0775));
    } else if (kind == QLatin1String("aboveOpen")) {
        QVERIFY(setMode(base, 0777));
    } else if (kind == QLatin1String("link")) {
        // The link lies in bin, which nobody else can write; only the folder of its target is
        // open. The check therefore has to follow the link to find the place.
        const QString target = makeProgram(base + QStringLiteral("/open/muhe-sms"));
        QVERIFY(setMode(base + QStringLiteral("/open"), 0777));
        program = base + QStringLiteral("/bin/muhe-sms-link");
        QVERIFY(QFile::link(target, program));
    } else if (kind == QLatin1String("foreign")) {
        if (::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        // The mode stays 0755, so the owner alone must lead to the refusal: an owner can change
        // the file whatever its folder allows.
        QCOMPARE(::chown(QFile::encodeName(program).constData(), 65534, 65534), 0);
    } else if (kind == QLatin1String("sticky")) {
        QVERIFY(setMode(base + QStringLiteral("/bin"), 01777));
    }
    const AutoStart autoStart(kTitle, program, AutoStartFolder(folder.path()));
    const QString entry = folder.filePath(kTitle + QStringLiteral(".desktop"));

    const AutoStartOutcome outcome = autoStart.sync(true);
    if (place.isEmpty()) {
        QCOMPARE(outcome.result, 2);
        return;
    }
    // Turns "apps/." of the "aboveOpen" row into "apps", the form in which the outcome names the
    // place.
    const QString placePath = QDir::cleanPath(base + QLatin1Char('/') + place);
    QCOMPARE(outcome.result, -1);
    QCOMPARE(outcome.checked, std::nullopt);
    // The place is what others could change, so for an open folder it is that folder and not the
    // program in it.
    QCOMPARE(outcome.replaceablePlace, placePath);
    QVERIFY2(outcome.problem.contains(placePath), qPrintable(outcome.problem));
    const QString message = muhe::autoStartMessage(outcome);
    QVERIFY2(message.startsWith(QStringLiteral("设置失败！\n") + placePath), qPrintable(message));
    QVERIFY(!QFile::exists(entry));

    // Switching off stays possible: an entry made earlier is removed as ever.
    QFile earlier(entry);
    // The refusal left no entry, so one is written by hand with the object's own command. It has
    // no Type or Name: the Exec line is enough for it to count as set, and sync(true) then removes
    // it, result 1, without minding the program's place.
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("[Desktop Entry]\nExec=" + muhe::desktopExecValue(autoStart.command()).toUtf8() + "\n");
    earlier.close();
    QCOMPARE(autoStart.sync(true).result, 1);
    QVERIFY(!QFile::exists(entry));
}

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(AutoStartTest)
#include "tst_autostart.moc"
