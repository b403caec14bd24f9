#pragma once

#include "data/config/localconfig.h"
#include "platform/singleinstance.h"

#include <QString>

#include <functional>
#include <optional>

namespace muhe {

class AppContext;

// The error-log tag of what is wrong with config.ini.
inline constexpr auto kSettingsLogTag = "Config";

// The start both programs make, the desktop program and the service, in one order: the
// application folder, the context's start-up values for it, the application's name and version,
// config.ini; then, once the program knows it is to run, the warnings and the single-instance
// rule.
class ProgramStart {
public:
    // What tells the programs apart at their start.
    struct Options {
        // Qt's application name: the desktop program's file name, which is also its windows'
        // class (the menu entry's StartupWMClass); empty: the application title, as the service
        // names itself.
        QString applicationName = QString();
        // Without a given folder, the user's data folder where the program may not write its own
        // (the desktop program installed under /usr; see chooseAppFolder). The first start there
        // gets an empty configuration database, so that the database dialog opens. The service
        // always takes its own folder, as its unit names one.
        bool userDataFolderFallback = false;
    };

    // The first steps, once the application object exists. `givenFolder`: the one the command
    // line names (absolute), empty when none.
    ProgramStart(AppContext& context, const QString& givenFolder, const Options& options);
    ProgramStart(const ProgramStart&) = delete;
    ProgramStart& operator=(const ProgramStart&) = delete;

    // What reading config.ini found. A readError must stop the program: the file's settings
    // (encryption to the ERP, the gateway's address) would otherwise silently be the defaults.
    const SettingsReport& settings() const { return m_settings; }

    // What does not stop the start but must be said, each in the error log and through `warn`:
    // the values of config.ini that their keys do not take, an application folder others may
    // write.
    void reportWarnings(const std::function<void(const QString&)>& warn) const;

    // The single-instance rule (unless [Other] MoreSoft allows several), a configuration database
    // in the folder, and no other process on the folder (unless MoreSoft). Returns the message for
    // the user, or an empty text when the program may go on; the locks then stay held for as
    // long as this object lives.
    QString takeLocks();

private:
    AppContext& m_context;
    SettingsReport m_settings;
    std::optional<SingleInstance> m_titleLock;
    std::optional<SingleInstance> m_folderLock;
};

// Each value of config.ini that its key does not take: in the error log and through `warn`.
void reportSettingProblems(const AppContext& context, const SettingsReport& settings,
                           const std::function<void(const QString&)>& warn);

// The name of the application folder's lock file, without ".lock".
QString appFolderLockName();

} // namespace muhe
