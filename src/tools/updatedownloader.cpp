#include "tools/updatedownloader.h"

#include "app/appcontext.h"
#include "app/clock.h"
#include "tools/updatetexts.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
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
    return failed(kDownloadFailedText.toString() + reason);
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
    if (error == ENOSPC || error == EDQUOT)
        return failed(kDiskFullText.toString() + QFileInfo(target).absolutePath() + QStringLiteral("！"));
    return notWritten(target, qt_error_string(error));
}

// Writes all of `size` bytes; 0 when done, else the errno of the failed write.
int writeAll(const UpdateDownloader::FileWriter& write, int fd, const char* data, size_t size)
{
    while (size > 0) {
        errno = 0;
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return errno != 0 ? errno : EIO;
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
    // Over plain http anyone on the way may hand us another program; only the hash can tell.
    if (!request.url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive) && !m_sha256)
        return failed(kUnverifiableUpgraderText.toString());

    QTemporaryFile part(target + QStringLiteral(".XXXXXX.part"));
    if (!part.open())
        return notWritten(target, part.errorString());

    request.headers = {"Accept: text/javascript, text/html, application/xml, text/xml", "Accept-Charset: UTF-8;",
                       "Accept-Encoding: UTF-8;", "Accept-Language: zh-CN",
                       "Content-Type: text/javascript, text/html, application/xml, text/xml"};
    request.limits = m_limits;

    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 received = 0;
    qint64 announced = -1;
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
        received += size;
        announced = total;
        if (onProgress)
            onProgress(describeDownloadProgress(total, received, m_clock.tickMs() - m_startTick));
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
    if (received == 0)
        return failed(kNoUpdateFileText.toString());
    if (m_sha256) {
        if (hash.result().toHex() != m_sha256->trimmed().toLower().toLatin1())
            return failed(kChecksumMismatchText.toString());
    } else if (announced != received) {
        // Cut short, or a body that only the closing connection ended: nothing shows it is whole.
        return failed(kIncompleteUpgraderText.toString());
    }
    if (!keepGoing())
        return cancelled();

    if (::fsync(part.handle()) != 0)
        return notWritten(target, errno);
    if (!part.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                             QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                             QFileDevice::ExeOther))
        return notWritten(target, part.errorString());
    if (std::rename(QFile::encodeName(part.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return notWritten(target, errno);
    part.setAutoRemove(false);
    return UpdateDownloadResult{UpdateDownloadResult::Outcome::Ready, QString()};
}

} // namespace muhe
