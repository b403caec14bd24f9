#pragma once

#include "tools/updatenotes.h"
#include "tools/versionfile.h"

#include <QString>

#include <optional>

namespace muhe {

class AppContext;

// Everything the update dialog shows after a check.
struct UpdateCheckResult {
    UpdateCheck checkResult = UpdateCheck::Failed;
    QString message;        // LB_Msg
    QString currentVersion; // LB_OldVer
    QString newestVersion;  // LB_NewVer
    QString title;          // LB_Title
    UpdateNotes notes;      // LB_Content
    QString buttonCaption;  // BitBtn1
    bool buttonEnabled = true;
    // What the upgrader's SHA-256 must be, when the version file says; for the download.
    std::optional<QString> sha256;
};

// The display of a check's result, from the release fields the check left in the context.
UpdateCheckResult describeCheckResult(UpdateCheck checkResult, const AppContext& context);

} // namespace muhe
