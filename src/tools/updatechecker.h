#pragma once

#include "http/httptransfer.h"
#include "tools/updatecheckresult.h"

namespace muhe {

class AppContext;

// The update check: fetches the version file at UpdateInfoUrl, compares its release number with
// UpdateNo and describes the outcome for the dialog. Blocks for the request (at most the connect
// plus the answer time-out); run it on a thread of its own. A failed request becomes an
// error-log line tagged kUpdateCheckLogTag with 0, -1, -1.
class UpdateChecker {
public:
    explicit UpdateChecker(AppContext& context);

    // Writes UpdateVersion, UpdateTitle and UpdateContent as far as the file gives them. When
    // `keepGoing` turns false the request ends within about a second: result 0, nothing logged.
    UpdateCheckResult check(const HttpKeepGoing& keepGoing = {});

    // For tests; the defaults are kHttpConnectTimeout and kHttpAnswerTimeout.
    void setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds answer);

private:
    QByteArray fetchVersionFile(const HttpKeepGoing& keepGoing);

    AppContext& m_context;
    HttpLimits m_limits;
};

} // namespace muhe
