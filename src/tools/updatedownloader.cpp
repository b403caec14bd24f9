#include "tools/updatedownloader.h"

#include "app/appcontext.h"
#include "app/clock.h"
#include "app/upgraderfiles.h"
#include "tools/updatetexts.h"
#include "tools/upgraderverdict.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace muhe {

namespace {

// Far above any upgrader, far below what would strain the disk or the gauge.
constexpr qint64 kMaxUpgraderBytes = qint64(256) << 20;

UpdateDownloadResult failed(const QString& message)
{
    return UpdateDownloadResult{UpdateDownloadResult::Outcome::Failed, message};
}

UpdateDownloadResult downloadFailed(const QString& reason)
{
    return failed(kDownloadFailedText.toString() + QStringLiteral("原因：") + reason);
}

UpdateDownloadResult cancelled()
{
    return UpdateDownloadResult{UpdateDownloadResult::Outcome::Cancelled, QString()};
}

// What went wrong with the file beside `target` (not with the network).
UpdateDownloadResult notWritten(const QString& target, const QString& reason)
{
    return failed(kUpgraderNotWrittenText.toString() + QFileInfo(target).absolutePath() + QStringLiteral("：") +
                  reason);
}

UpdateDownloadResult notWritten(const QString& target, int error)
{
    // A used-up quota counts as a full disk, since the user's remedy is the same: free some space.
    if (error == ENOSPC || error == EDQUOT)
        return failed(kDiskFullText.toString() + QFileInfo(target).absolutePath() + QStringLiteral("！"));
    return notWritten(target, qt_error_string(error));
}

// The download's temporary file beside the upgrader: made under a name of its own that no other
// file has, removed unless it was put in place.
class PartFile {
public:
    PartFile(const QString& target, const UpdateDownloader::FileCreator& create)
        : m_path(QFile::encodeName(upgraderPartTemplate(target)))
    {
        errno = 0;
        m_fd = create(m_path.data(), kUpgraderPartSuffixLength);
        if (m_fd < 0) {
            m_error = errno != 0 ? errno : EIO;
            m_path.clear();
        }
    }
    ~PartFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // 0 when it is open, else the errno of its creation.
    int error() const { return m_error; }
    int handle() const { return m_fd; }

    // On disk, executable for everyone, writable by its owner only: 0, else the errno.
    int finish()
    {
        if (::fsync(m_fd) != 0 || ::fchmod(m_fd, 0755) != 0)
            return errno;
        return 0;
    }
    // Renamed to `target`: 0, else the errno (the file stays temporary and goes).
    int placeAt(const QString& target)
    {
        if (std::rename(m_path.constData(), QFile::encodeName(target).constData()) != 0)
            return errno;
        m_path.clear();
        return 0;
    }

private:
    QByteArray m_path;
    int m_fd = -1;
    int m_error = 0;
};

// Writes all of `size` bytes; 0 when done, else the errno of the failed write.
int writeAll(const UpdateDownloader::FileWriter& write, int fd, const char* data, size_t size)
{
    while (size > 0) {
        // A write that returns 0 need not set errno. Clearing it first makes that case come out as
        // EIO and not as a leftover error of an earlier call.
        errno = 0;
        const ssize_t written = write(fd, data, size);
        // Interrupted before anything was written, so the same bytes are tried again.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return errno != 0 ? errno : EIO;
        // A write may take only part of the data: if 4 of 10 bytes went out, the next round writes
        // the remaining 6.
        data += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

} // namespace

UpdateDownloader::UpdateDownloader(AppContext& context, std::optional<QString> sha256)
    : UpdateDownloader(context, std::move(sha256), steadyClock())
{}

UpdateDownloader::UpdateDownloader(AppContext& context, std::optional<QString> sha256, const Clock& clock)
    : m_context(context)
    , m_sha256(std::move(sha256))
    , m_clock(clock)
{
    m_limits.connectTimeout = std::chrono::milliseconds(5000);
    m_limits.answerTimeout = std::chrono::milliseconds(600000);
    m_limits.maxBodyBytes = kMaxUpgraderBytes;
    m_write = [](int fd, const char* data, size_t size) {
        return ::write(fd, data, size);
    };
    m_create = [](char* pathTemplate, int suffixLength) {
        return ::mkostemps(pathTemplate, suffixLength, O_CLOEXEC);
    };
}

void UpdateDownloader::setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds answer)
{
    m_limits.connectTimeout = connect;
    m_limits.answerTimeout = answer;
}

void UpdateDownloader::begin()
{
    m_startTick = m_clock.tickMs();
    m_context.NoUpgradePending = false;
}

void UpdateDownloader::cancel()
{
    std::lock_guard lock(m_placing);
    m_cancelled = true;
    m_context.NoUpgradePending = true;
}

UpdateDownloadResult UpdateDownloader::run(const ProgressHandler& onProgress)
{
    try {
        return fetch(onProgress);
    } catch (const std::exception& error) {
        return downloadFailed(QString::fromUtf8(error.what()));
    }
}

UpdateDownloadResult UpdateDownloader::fetch(const ProgressHandler& onProgress)
{
    const QString target = m_context.UpgraderPath.get();
    if (target.isEmpty())
        return failed(kNoUpdateFileText.toString());
    // A failed removal does not matter: the rename below replaces the file.
    QFile::remove(target);

    HttpRequest request;
    request.url = m_context.UpdateFileUrl.get();
    // Redirects from https lead only to https (performHttpRequest), so the start tells.
    const bool https = request.url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
    // Over plain http anyone on the way may hand us another program; only the hash can tell.
    if (!https && !m_sha256)
        return failed(kUnverifiableUpgraderText.toString());

    PartFile part(target, m_create);
    if (part.error() != 0)
        return notWritten(target, part.error());

    request.headers = {"Accept: text/javascript, text/html, application/xml, text/xml", "Accept-Charset: UTF-8;",
                       "Accept-Encoding: UTF-8;", "Accept-Language: zh-CN",
                       "Content-Type: text/javascript, text/html, application/xml, text/xml"};
    request.limits = m_limits;

    QCryptographicHash hash(QCryptographicHash::Sha256);
    UpgraderArrival arrival;
    arrival.https = https;
    int writeError = 0;
    const auto keepGoing = [this] {
        return !m_cancelled && !m_context.NoUpgradePending;
    };
    // Written unbuffered, so that a failed write is seen with its own reason at once.
    const auto store = [&](const char* data, qsizetype size, qint64 total) {
        if (!keepGoing())
            return false;
        writeError = writeAll(m_write, part.handle(), data, static_cast<size_t>(size));
        if (writeError != 0)
            return false;
        hash.addData(QByteArrayView(data, size));
        arrival.received += size;
        arrival.announced = total;
        if (onProgress)
            onProgress(describeDownloadProgress(total, arrival.received, m_clock.tickMs() - m_startTick));
        return true;
    };
    const HttpResult result = performHttpRequest(request, store, keepGoing);

    if (writeError != 0)
        return notWritten(target, writeError);
    if (result.outcome == HttpResult::Outcome::Stopped)
        return cancelled();
    if (result.outcome == HttpResult::Outcome::Failed)
        return downloadFailed(result.error);
    // An error page is not an upgrader.
    if (result.status < 200 || result.status > 299)
        return downloadFailed(QStringLiteral("HTTP ") + QString::number(result.status));
    if (m_sha256)
        arrival.sha256Matches = hash.result().toHex() == m_sha256->trimmed().toLower().toLatin1();
    switch (judgeUpgrader(arrival)) {
    case UpgraderVerdict::Keep:
        break;
    case UpgraderVerdict::Unverifiable:
        return failed(kUnverifiableUpgraderText.toString());
    case UpgraderVerdict::Empty:
        return failed(kNoUpdateFileText.toString());
    case UpgraderVerdict::ChecksumMismatch:
        return failed(kChecksumMismatchText.toString());
    case UpgraderVerdict::Incomplete:
        return failed(kIncompleteUpgraderText.toString());
    }

    if (!keepGoing())
        return cancelled();
    if (const int error = part.finish(); error != 0)
        return notWritten(target, error);
    // The last look and the rename under the lock cancel() takes: a cancel that came during the
    // steps before is seen here, one that comes later finds the file in place and a download
    // that had finished.
    std::lock_guard lock(m_placing);
    if (!keepGoing())
        return cancelled();
    if (const int error = part.placeAt(target); error != 0)
        return notWritten(target, error);
    return UpdateDownloadResult{UpdateDownloadResult::Outcome::Ready, QString()};
}

} // namespace muhe
