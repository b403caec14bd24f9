#include "platform/smallfile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace muhe {

namespace {

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("是文件夹");
    if (S_ISFIFO(mode))
        return QStringLiteral("是 FIFO（命名管道）");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("是设备");
    if (S_ISSOCK(mode))
        return QStringLiteral("是套接字");
    return QStringLiteral("不是普通文件");
}

SmallFileRead refused(const QString& problem)
{
    SmallFileRead result;
    result.status = SmallFileRead::Status::Refused;
    result.problem = problem;
    return result;
}

QString tooLarge(qint64 limit)
{
    return QStringLiteral("大于 %1 字节").arg(limit);
}

class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

QString whyNotARegularFile(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || S_ISREG(status.st_mode))
        return QString();
    return kindOf(status.st_mode);
}

SmallFileRead readSmallFile(const QString& path, qint64 limit)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (::stat(name.constData(), &status) != 0) {
        if (errno == ENOENT)
            return {};
        return refused(qt_error_string(errno));
    }
    // Looked at before it is opened: opening a device or a FIFO may already do something.
    if (!S_ISREG(status.st_mode))
        return refused(kindOf(status.st_mode));
    if (status.st_size > limit)
        return refused(tooLarge(limit));

    const Descriptor fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return refused(qt_error_string(errno));
    // The name may have been pointed elsewhere since the look.
    if (::fstat(fd.get(), &status) != 0)
        return refused(qt_error_string(errno));
    if (!S_ISREG(status.st_mode))
        return refused(kindOf(status.st_mode));

    SmallFileRead result;
    result.status = SmallFileRead::Status::Read;
    // One byte more than allowed tells a file that grew past the limit since the look.
    QByteArray& bytes = result.bytes;
    bytes.resize(static_cast<qsizetype>(std::min<qint64>(status.st_size, limit) + 1));
    qsizetype total = 0;
    while (total < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + total, static_cast<size_t>(bytes.size() - total));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return refused(qt_error_string(errno));
        }
        if (got == 0)
            break;
        total += got;
        if (total == bytes.size() && total <= limit)
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, static_cast<qsizetype>(limit) + 1));
    }
    if (total > limit)
        return refused(tooLarge(limit));
    bytes.truncate(total);
    return result;
}

} // namespace muhe
