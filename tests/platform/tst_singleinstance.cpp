/*
 * Checks where the single-instance lock goes when XDG_RUNTIME_DIR is unset, with one temporary
 * directory in place of the shared folder and another in place of the user's cache. QTest runs
 * init() and cleanup() around every test function and data row, so each starts with both folders
 * empty. A test puts an obstacle in the shared folder, lets defaultFolder() choose, compares path,
 * mode and owner, and then takes a real lock.
 */
#include "platform/singleinstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using muhe::SingleInstance;

namespace {

const QString kTitle = QStringLiteral("沐禾短信助理1.4");

mode_t modeOf(const QString& path)
{
    // lstat() does not follow links, so a link to a private folder shows as S_IFLNK and fails the
    // S_IFDIR comparison. A failed call gives 0, which matches no expected mode.
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & (S_IFMT | 07777) : mode_t(0);
}

} // namespace

// Without a runtime folder (a service started by the system) the lock must not live where other
// users write: their files there must neither block the start nor take the lock's place.
class SingleInstanceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void lockFolderIsOursAlone();
    void takenNameIsPassedBy_data();
    void takenNameIsPassedBy();

private:
    QString sharedFolder() const
    {
        return m_temp->path() + QStringLiteral("/muhe-sms-") + QString::number(::geteuid());
    }

    std::unique_ptr<QTemporaryDir> m_temp;  // stands for /tmp
    std::unique_ptr<QTemporaryDir> m_cache; // the user's cache folder
    QByteArray m_runtime;
};

void SingleInstanceTest::init()
{
    m_temp = std::make_unique<QTemporaryDir>();
    m_cache = std::make_unique<QTemporaryDir>();
    // qgetenv() gives a null array for an unset variable and an empty one for a variable set to
    // nothing; cleanup() relies on that difference.
    m_runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(m_temp->path()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache->path()));
}

void SingleInstanceTest::cleanup()
{
    if (!m_runtime.isNull())
        qputenv("XDG_RUNTIME_DIR", m_runtime);
    qunsetenv("TMPDIR");
    qunsetenv("XDG_CACHE_HOME");
}

void SingleInstanceTest::lockFolderIsOursAlone()
{
    // Junk at the lock's name in the shared folder, which no one but its owner can take away.
    QVERIFY(QDir(m_temp->path()).mkpath(kTitle + QStringLiteral(".lock/junk")));

    const QString folder = SingleInstance::defaultFolder();
    QCOMPARE(folder, sharedFolder());
    QCOMPARE(modeOf(folder), mode_t(S_IFDIR | 0700));
    QCOMPARE(QFileInfo(folder).ownerId(), ::geteuid());

    SingleInstance first(kTitle);
    QVERIFY(first.tryAcquire());
    // The first instance must still be alive here: the refusal has to work between two objects of
    // one process too.
    SingleInstance second(kTitle);
    QVERIFY(!second.tryAcquire());
}

void SingleInstanceTest::takenNameIsPassedBy_data()
{
    QTest::addColumn<QString>("taken");
    QTest::addColumn<bool>("passedBy"); // else it is ours and made private
    QTest::newRow("a link to another folder") << QStringLiteral("link") << true;
    QTest::newRow("a file") << QStringLiteral("file") << true;
    QTest::newRow("another user's folder") << QStringLiteral("foreign") << true;
    QTest::newRow("our folder, open to all") << QStringLiteral("open") << false;
}

void SingleInstanceTest::takenNameIsPassedBy()
{
    QFETCH(QString, taken);
    QFETCH(bool, passedBy);

    const QString name = sharedFolder();
    if (taken == QLatin1String("link")) {
        QVERIFY(QDir(m_temp->path()).mkdir(QStringLiteral("elsewhere")));
        QVERIFY(QFile::link(m_temp->path() + QStringLiteral("/elsewhere"), name));
    } else if (taken == QLatin1String("file")) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QDir().mkdir(name));
        // The mode given to mkdir() is cut by the umask, while chmod() sets 0777 exactly.
        QCOMPARE(::chmod(QFile::encodeName(name).constData(), 0777), 0);
        if (taken == QLatin1String("foreign")) {
            if (::geteuid() != 0)
                QSKIP("only root can give a folder to another user");
            QCOMPARE(::chown(QFile::encodeName(name).constData(), 65534, 65534), 0);
        }
    }

    const QString folder = SingleInstance::defaultFolder();
    // A name passed by leads to the cache folder; our own open folder keeps its path but must come
    // back as 0700.
    QCOMPARE(folder, passedBy ? m_cache->path() + QStringLiteral("/muhe-sms") : name);
    QCOMPARE(modeOf(folder), mode_t(S_IFDIR | 0700));
    QCOMPARE(QFileInfo(folder).ownerId(), ::geteuid());
    SingleInstance instance(kTitle);
    QVERIFY(instance.tryAcquire());
    QVERIFY(QFile::exists(folder + QLatin1Char('/') + kTitle + QStringLiteral(".lock")));
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
