#include "tools/updatechecker.h"

#include "app/appcontext.h"
#include "app/dailylog.h"
#include "tools/updatetexts.h"
#include "tools/versionfile.h"

namespace muhe {

namespace {

// 1 MiB, the limit handed to the transfer for the body.
constexpr qint64 kMaxVersionFileBytes = 1 << 20;

} // namespace

UpdateChecker::UpdateChecker(AppContext& context)
    : m_context(context)
{
    m_limits.maxBodyBytes = kMaxVersionFileBytes;
}

void UpdateChecker::setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds answer)
{
    m_limits.connectTimeout = connect;
    m_limits.answerTimeout = answer;
}

UpdateCheckResult UpdateChecker::check(const HttpKeepGoing& keepGoing)
{
    const VersionReading reading = readVersionFile(fetchVersionFile(keepGoing), m_context.UpdateNo);
    // A check given up on (its dialog closed) leaves the texts to the next one.
    if (!keepGoing || keepGoing())
        storeVersionTexts(reading, m_context);
    UpdateCheckResult result = describeCheckResult(reading.checkResult, m_context);
    result.sha256 = reading.sha256;
    return result;
}

QByteArray UpdateChecker::fetchVersionFile(const HttpKeepGoing& keepGoing)
{
    HttpRequest request;
    request.url = m_context.UpdateInfoUrl.get();
    request.headers = {"Accept: application/json;", "Accept-Charset: UTF-8", "Accept-Encoding: UTF-8",
                       "Accept-Language: zh-CN", "Content-Type: application/json;UTF-8;"};
    request.userAgent = kProgramUserAgent;
    request.limits = m_limits;

    QByteArray body;
    const HttpResult result = performHttpRequest(request, collectBody(body), keepGoing);
    // The status is not looked at: an error page normally lacks "version" and is left unread.
    if (result.outcome == HttpResult::Outcome::Answered)
        return body;
    if (result.outcome == HttpResult::Outcome::Stopped)
        return QByteArray(); // the dialog went away; nobody waits for this answer
    // Only a real failure is logged; the empty body then goes through readVersionFile like an
    // answer would.
    WriteErrorLog(m_context.AppDir, -1, -1, kUpdateCheckLogTag.toString(), result.error);
    return QByteArray();
}

} // namespace muhe
