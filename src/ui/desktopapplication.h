#pragma once

#include <QStringList>

#include <functional>

namespace muhe {

// The desktop program: muhe-sms [folder | --app-dir DIR]. Exit status 0 on every path.
int runDesktopApplication(int argc, char** argv);

// The start-up once the application object exists: the application folder (AppFolder), the
// single-instance rule unless [Other] MoreSoft, the configuration-file check (each refusal told
// in a message box), the database dialog, and only after its successful login the main window
// until the exit flow ends the program. SIGINT and SIGTERM close the dialog, or run the exit flow
// without its question. Returns 0.
int startDesktop(const QStringList& arguments);

// Runs `startUp`; an exception that leaves it is shown in an error box, and 0 is returned.
int runGuarded(const std::function<int()>& startUp);

} // namespace muhe
