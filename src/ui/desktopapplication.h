#pragma once

#include <QStringList>

#include <functional>
#include <optional>

namespace muhe {

// The desktop program: muhe-sms [folder | --app-dir DIR]. Exit status 0 on every path once its
// window system is there; --help and --version are answered without one, and without one at all
// (no display named, no -platform) the program says so and ends with 1.
int runDesktopApplication(int argc, char** argv);

// What the command line asks that needs no window: the exit status of --help or --version (their
// text printed), or 1 (and why on standard error) when no display is given; none when the program
// is to start its windows.
std::optional<int> answerWithoutWindows(const QStringList& arguments, bool displayGiven);

// The start-up once the application object exists: the application folder (AppFolder), the
// single-instance rule unless [Other] MoreSoft, the configuration-file check (each refusal told
// in a message box), the database dialog, and only after its successful login the main window
// until the exit flow ends the program. A config.ini that cannot be read stops the start (an error
// box); values it holds that their keys do not take, and an application folder others may write,
// go to the error log and standard error. SIGINT, SIGTERM and SIGHUP close the dialog, or run the
// exit flow without its question. Returns 0.
int startDesktop(const QStringList& arguments);

// Runs `startUp`; an exception that leaves it is shown in an error box, and 0 is returned.
int runGuarded(const std::function<int()>& startUp);

} // namespace muhe
