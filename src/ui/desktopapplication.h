#pragma once

namespace muhe {

// The desktop program: muhe-sms [folder | --app-dir DIR]
// Checks the single-instance rule and the configuration file, tests the stored ERP login (any
// refusal is told in a message box), then shows the main window until the exit flow ends the
// program. SIGINT and SIGTERM run the exit flow without its question. Exit status 0 on every path.
int runDesktopApplication(int argc, char** argv);

} // namespace muhe
