#include "tools/updatedownloader.h"

#include "app/appcontext.h"
#include "app/clock.h"
#include "tools/updatetexts.h"

#include <QCryptographicHash>
#include <QFile>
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

    QTemporaryFile part(target + QStringLiteral(".XXXXXX.part"));
    if (!part.open())
        return downloadFailed(part.errorString());

    HttpRequest request;
    request.url = m_context.UpdateFileUrl.get();
    request.headers = {"Accept: text/javascript, text/html, application/xml, text/xml", "Accept-Charset: UTF-8;",
                       "Accept-Encoding: UTF-8;", "Accept-Language: zh-CN",
                       "Content-Type: text/javascript, text/html, application/xml, text/xml"};
    request.limits = m_limits;

    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 received = 0;
    QString writeError;
    const auto keepGoing = [this] {
        return !m_context.NoUpgradePending;
    };
    const auto store = [&](const char* data, qsizetype size, qint64 total) {
        if (!keepGoing())
            return false;
        if (part.write(data, size) != size) {
            writeError = part.errorString();
            return false;
        }
        hash.addData(QByteArrayView(data, size));
        received += size;
        if (onProgress)
            onProgress(describeDownloadProgress(total, received, m_clock.tickMs() - m_startTick));
        return true;
    };
    const HttpResult result = performHttpRequest(request, store, keepGoing);

    if (!writeError.isEmpty())
        return downloadFailed(writeError);
    if (result.outcome == HttpResult::Outcome::Stopped)
        return cancelled();
    if (result.outcome == HttpResult::Outcome::Failed)
        return downloadFailed(result.error);
    // An error page is not an upgrader.
    if (result.status < 200 || result.status > 299)
        return downloadFailed(QStringLiteral("HTTP ") + QString::number(result.status));
    if (received == 0)
        return failed(kNoUpdateFileText.toString());
    if (m_sha256 && hash.result().toHex() != m_sha256->trimmed().toLower().toLatin1())
        return failed(kChecksumMismatchText.toString());
    if (!keepGoing())
        return cancelled();

    if (!part.flush())
        return downloadFailed(part.errorString());
    if (::fsync(part.handle()) != 0)
        return downloadFailed(qt_error_string(errno));
    if (!part.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                             QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                             QFileDevice::ExeOther))
        return downloadFailed(part.errorString());
    if (std::rename(QFile::encodeName(part.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return downloadFailed(qt_error_string(errno));
    part.setAutoRemove(false);
    return UpdateDownloadResult{UpdateDownloadResult::Outcome::Ready, QString()};
}

} // namespace muhe
