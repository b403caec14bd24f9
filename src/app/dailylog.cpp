#include "app/dailylog.h"

#include "app/formats.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace muhe {

namespace {

std::mutex& writeMutex()
{
    static std::mutex mutex;
    return mutex;
}

QByteArray encodeLine(const QString& line)
{
    QByteArray bytes;
    bytes.reserve(2 + line.size() * 2);
    bytes.append('\xFF').append('\xFE');
    for (const QChar unit : line) {
        const char16_t code = unit.unicode();
        bytes.append(static_cast<char>(code & 0xFF));
        bytes.append(static_cast<char>(code >> 8));
    }
    return bytes;
}

// Creates the folder and its missing parents. The logs hold phone numbers and message texts,
// so what is created here is open to the owner and the group only; existing folders keep
// their modes.
bool makeLogFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    for (qsizetype end = 1; end <= native.size(); ++end) {
        if (end < native.size() && native.at(end) != '/')
            continue;
        if (::mkdir(native.left(end).constData(), 0750) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info {};
    if (::stat(native.constData(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// The day files in use, kept open between lines: a line then costs one stat and one write. A
// file is opened again when its path names another file than the one held (a new day, the file
// or its folder deleted or moved away); the least recently used goes when more are open.
class OpenDailyFiles {
public:
    ~OpenDailyFiles()
    {
        for (const Entry& entry : m_entries)
            ::close(entry.fd);
    }

    // The descriptor to append to, or -1 with the reason in `*failure`. `makeFolder` runs before
    // a file is opened.
    template <typename MakeFolder> int descriptorFor(const QByteArray& path, MakeFolder makeFolder, QString* failure)
    {
        // Looked at without following a link: one planted in the file's place since it was opened
        // is another file, and is refused when opened below.
        struct stat onDisk {};
        const bool exists = ::lstat(path.constData(), &onDisk) == 0;
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->path != path)
                continue;
            if (exists && onDisk.st_dev == it->device && onDisk.st_ino == it->inode) {
                std::rotate(m_entries.begin(), it, it + 1);
                return m_entries.front().fd;
            }
            ::close(it->fd);
            m_entries.erase(it);
            break;
        }
        if (exists && !S_ISREG(onDisk.st_mode) && !S_ISLNK(onDisk.st_mode)) {
            *failure = QStringLiteral("不是普通文件");
            return -1;
        }
        if (!makeFolder()) {
            *failure = QStringLiteral("文件夹无法建立：") + qt_error_string(errno);
            return -1;
        }
        // Never through a link, and never anything but a regular file: a FIFO would block the
        // open (hence O_NONBLOCK, which a regular file ignores), a device would swallow the lines.
        const int fd =
            ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0640);
        if (fd < 0) {
            *failure = errno == ELOOP ? QStringLiteral("是符号链接，不写入它所指的文件") : qt_error_string(errno);
            return -1;
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            *failure = QStringLiteral("不是普通文件");
            ::close(fd);
            return -1;
        }
        if (m_entries.size() >= kMaxOpen) {
            ::close(m_entries.back().fd);
            m_entries.pop_back();
        }
        m_entries.insert(m_entries.begin(), Entry{path, fd, opened.st_dev, opened.st_ino});
        return fd;
    }

private:
    struct Entry {
        QByteArray path;
        int fd;
        dev_t device;
        ino_t inode;
    };
    // The journal and the error log of one folder, with room for a second folder.
    static constexpr std::size_t kMaxOpen = 4;
    std::vector<Entry> m_entries;
};

OpenDailyFiles& openDailyFiles()
{
    static OpenDailyFiles files;
    return files;
}

} // namespace

QString dailyLogPath(const QString& appDir, const QString& folder, const QDate& day)
{
    return appDir + QLatin1Char('/') + folder + QLatin1Char('/') + formatDate(day) + QStringLiteral(".txt");
}

bool appendDailyLine(const QString& appDir, const QString& folder, const QString& line, const QDate& day,
                     QString* failure)
{
    const QString path = dailyLogPath(appDir, folder, day);
    const QByteArray bytes = encodeLine(line);

    QString reason;
    {
        std::lock_guard lock(writeMutex());
        const int fd = openDailyFiles().descriptorFor(
            QFile::encodeName(path), [&] { return makeLogFolder(appDir + QLatin1Char('/') + folder); }, &reason);
        if (fd >= 0 && writeAll(fd, bytes))
            return true;
        if (fd >= 0)
            reason = qt_error_string(errno);
    }
    if (failure)
        *failure = path + QStringLiteral("：") + reason;
    return false;
}

QString errorLogLine(const QDateTime& now, int a, int b, const QString& tag, const QString& message)
{
    return QLatin1Char('[') + formatDateTime(now) + QStringLiteral("] [") + tag + QStringLiteral("] [0_") +
           QString::number(a) + QLatin1Char('_') + QString::number(b) + QStringLiteral("] ") +
           visibleControlCharacters(message) + QStringLiteral("\r\n");
}

void WriteErrorLog(const QString& appDir, int a, int b, const QString& tag, const QString& message) noexcept
{
    try {
        const QDateTime now = QDateTime::currentDateTime();
        const QString line = errorLogLine(now, a, b, tag, message);
        QString failure;
        if (appendDailyLine(appDir, QString::fromLatin1(kErrorLogFolder), line, now.date(), &failure))
            return;
        // Standard error is the one place left (journald keeps the service's).
        const QByteArray text = (QStringLiteral("错误日志无法写入（%1）：").arg(failure) + line).toUtf8();
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
        std::fflush(stderr);
    } catch (...) {
        // An error log that cannot be written loses the line; there is nowhere further to report it.
    }
}

} // namespace muhe
