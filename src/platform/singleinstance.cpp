#include "platform/singleinstance.h"

#include <QDir>
#include <QStandardPaths>

namespace muhe {

SingleInstance::SingleInstance(const QString& applicationTitle, const QString& folder)
    : m_lock(std::make_unique<QLockFile>(folder + QLatin1Char('/') + applicationTitle + QStringLiteral(".lock")))
{
    QDir().mkpath(folder);
    m_lock->setStaleLockTime(0); // a lock left by a crashed process is stale, whatever its age
}

bool SingleInstance::tryAcquire()
{
    return m_lock->tryLock(0);
}

QString SingleInstance::defaultFolder()
{
    // Without a session (a service started by the system) there is no runtime folder.
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        return QDir::tempPath();
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

} // namespace muhe
