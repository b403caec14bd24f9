#include "platform/processtempfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace muhe {

namespace {

constexpr auto kLockFileName = "owner.lock";
// A folder without a lock file was made by an older version of the programs, which kept none (or
// by one that is making its own right now): it may still be in use while it is young. One that
// has not changed for a day is taken as left behind.
constexpr std::time_t kLocklessAgeSeconds = 24 * 60 * 60;

std::mutex& foldersMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<ProcessTempFolder*>& liveFolders()
{
    static std::vector<ProcessTempFolder*> folders;
    return folders;
}

QtMessageHandler g_previousHandler = nullptr;

void removeOnFatalMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg)
        ProcessTempFolder::removeAllNow();
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// The ends of the process that run no destructor still remove the folders.
void coverEveryEnd()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::at_quick_exit([] { ProcessTempFolder::removeAllNow(); });
        g_previousHandler = qInstallMessageHandler(removeOnFatalMessage);
    });
}

// The whole folder at `path`, which belongs to this user and only it may write, so nothing in it
// can be replaced meanwhile; links inside are removed, never followed.
void removeFolder(const QString& path)
{
    QDir(path).removeRecursively();
}

// Whether the folder `name` in the open folder `parent` is abandoned: its lock file is held by
// no process (the lock is then taken and stays held in `*lockFd` while the folder goes), or it
// has none and has long not changed.
bool abandoned(int parent, const char* name, const struct stat& folder, int* lockFd)
{
    const int dir = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return false;
    const int fd = ::openat(dir, kLockFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const int lookError = errno;
    ::close(dir);
    if (fd < 0)
        return lookError == ENOENT && std::time(nullptr) - folder.st_mtime > kLocklessAgeSeconds;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    *lockFd = fd;
    return true;
}

} // namespace

ProcessTempFolder::ProcessTempFolder(const QString& prefix)
{
    coverEveryEnd();
    QByteArray name = QFile::encodeName(prefix) + "XXXXXX";
    if (!::mkdtemp(name.data()))
        return;
    const QString path = QFile::decodeName(name);
    const QByteArray lock = name + '/' + kLockFileName;
    m_lockFd = ::open(lock.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_lockFd < 0 || ::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        if (m_lockFd >= 0)
            ::close(m_lockFd);
        m_lockFd = -1;
        removeFolder(path);
        return;
    }
    m_path = path;
    std::lock_guard lockFolders(foldersMutex());
    liveFolders().push_back(this);
}

ProcessTempFolder::~ProcessTempFolder()
{
    {
        std::lock_guard lock(foldersMutex());
        std::erase(liveFolders(), this);
    }
    remove();
}

void ProcessTempFolder::remove() noexcept
{
    if (m_path.isEmpty())
        return;
    try {
        removeFolder(m_path);
    } catch (...) {
        // The next start removes what is left.
    }
    m_path.clear();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
}

void ProcessTempFolder::removeAllNow() noexcept
{
    std::lock_guard lock(foldersMutex());
    for (ProcessTempFolder* folder : liveFolders())
        folder->remove();
}

int ProcessTempFolder::removeAbandoned(const QString& prefix)
{
    const QFileInfo pattern(prefix);
    const QByteArray parentName = QFile::encodeName(pattern.path());
    const QByteArray start = QFile::encodeName(pattern.fileName());
    DIR* parent = ::opendir(parentName.constData());
    if (!parent)
        return 0;
    const uid_t self = ::geteuid();
    int removed = 0;
    while (const dirent* entry = ::readdir(parent)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith(start) || name.size() == start.size())
            continue;
        struct stat status {};
        if (::fstatat(::dirfd(parent), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode) ||
            status.st_uid != self)
            continue;
        int lockFd = -1;
        if (!abandoned(::dirfd(parent), entry->d_name, status, &lockFd))
            continue;
        // A folder of this process's own is locked by it, so it never gets here.
        const QString path = QFile::decodeName(parentName + '/' + name);
        removeFolder(path);
        if (lockFd >= 0)
            ::close(lockFd);
        ++removed;
    }
    ::closedir(parent);
    return removed;
}

} // namespace muhe
