#include "app/dailylog.h"

#include "app/formats.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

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
    return ::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode);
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

} // namespace

QString dailyLogPath(const QString& appDir, const QString& folder, const QDate& day)
{
    return appDir + QLatin1Char('/') + folder + QLatin1Char('/') + formatDate(day) + QStringLiteral(".txt");
}

bool appendDailyLine(const QString& appDir, const QString& folder, const QString& line, const QDate& day)
{
    const QString path = dailyLogPath(appDir, folder, day);
    const QByteArray bytes = encodeLine(line);
    const QByteArray nativePath = QFile::encodeName(path);

    std::lock_guard lock(writeMutex());
    if (!makeLogFolder(appDir + QLatin1Char('/') + folder))
        return false;
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0)
        return false;
    const bool ok = writeAll(fd, bytes);
    return ::close(fd) == 0 && ok;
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
        appendDailyLine(appDir, QString::fromLatin1(kErrorLogFolder), errorLogLine(now, a, b, tag, message),
                        now.date());
    } catch (...) {
        // An error log that cannot be written loses the line; there is nowhere further to report it.
    }
}

} // namespace muhe
