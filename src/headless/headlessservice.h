#pragma once

namespace muhe {

class Clock;

// The dispatch service without windows: muhe-sms-service [--check] [folder | --app-dir DIR]
// Reads config.ini and srvdbcfg.db from the folder (default: the executable's), checks the
// configuration file and the single-instance rule, tests the stored ERP login, then runs the
// service until SIGINT or SIGTERM, which run the stop handshake. Exit status 0 after a normal
// stop, 1 when it could not start, 2 for wrong arguments. --check checks the set-up instead
// (runSetupCheck) and exits.
int runHeadlessService(int argc, char** argv);
// The same with the worker's time taken from `clock` (a faster one for tests and benchmarks).
int runHeadlessService(int argc, char** argv, Clock& clock);

} // namespace muhe
