#include "platform/singleinstance.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace muhe {

namespace {

// Whether `path` is a folder (not a link to one) of this user's that nobody else may write: made
// 0700 when missing, made private when it is ours but open to others.
bool makePrivateFolder(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0) {
        if (errno != ENOENT || ::mkdir(name.constData(), 0700) != 0)
            return false;
        if (::lstat(name.constData(), &status) != 0)
            return false;
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return false;
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && ::chmod(name.constData(), 0700) != 0)
        return false;
    return true;
}

} // namespace

SingleInstance::SingleInstance(const QString& applicationTitle, const QString& folder)
    : m_folder(folder)
    , m_lock(std::make_unique<QLockFile>(folder + QLatin1Char('/') + applicationTitle + QStringLiteral(".lock")))
{
    m_lock->setStaleLockTime(0); // a lock left by a crashed process is stale, whatever its age
}

bool SingleInstance::tryAcquire()
{
    QDir().mkpath(m_folder);
    return m_lock->tryLock(0);
}

bool SingleInstance::heldByAnother() const
{
    return m_lock->error() == QLockFile::LockFailedError;
}

QString SingleInstance::defaultFolder()
{
    // QStandardPaths checks that a runtime folder is the user's own and private.
    if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (!runtime.isEmpty())
            return runtime;
    }
    // The temporary folder is shared: only a folder of our own in it is safe from other users.
    const QString shared = QDir::tempPath() + QStringLiteral("/muhe-sms-") + QString::number(::geteuid());
    if (makePrivateFolder(shared))
        return shared;
    // Someone else took the name; the cache folder lies in the user's home, where nobody else may.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    QDir().mkpath(cache);
    const QString own = cache + QStringLiteral("/muhe-sms");
    makePrivateFolder(own);
    return own;
}

} // namespace muhe
