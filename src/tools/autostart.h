#pragma once

#include "platform/autostartfolder.h"

#include <QString>

#include <optional>

namespace muhe {

struct AutoStartOutcome {
    int result = -1;             // 0 looked only, 1 entry removed, 2 entry written, -1 failed
    std::optional<bool> checked; // the menu's check mark; none after a failure (it stays as it was)
    QString problem;             // why it failed, for a log
    QString replaceablePlace;    // after a refusal: where others could put another program in place
};

// Start at logon: an autostart entry named after the application title that starts the
// executable on its application folder (--app-dir, when one is given) with "-KelSrv 5000". The
// mark shows an entry for this folder only: an entry that starts another folder (or none) is
// replaced by a switch on. Without the right to change the folder, an entry counts as
// absent and switching fails. No entry is written for an executable that someone else than this
// user (and root) could replace: that would run their program at every logon.
class AutoStart {
public:
    AutoStart(QString applicationTitle, QString executablePath, AutoStartFolder folder = AutoStartFolder(),
              QString appDir = QString());

    // toggle false: only look; toggle true: remove the entry when it exists, else write it.
    AutoStartOutcome sync(bool toggle) const;

    QStringList command() const; // executable, ["--app-dir", folder,] "-KelSrv", "5000"

private:
    QString m_title;
    QString m_executable;
    AutoStartFolder m_folder;
    QString m_appDir;
};

// The notice after a switch: "设置开机【启动】成功！", "设置开机【不启动】成功！" or "设置失败！",
// after a refusal followed by what is wrong and how to mend it.
QString autoStartMessage(const AutoStartOutcome& outcome);

} // namespace muhe
