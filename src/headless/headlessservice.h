#pragma once

namespace muhe {

class Clock;

// Exit statuses of muhe-sms-service.
inline constexpr int kExitDone = 0;          // stopped after SIGINT or SIGTERM; a command succeeded
inline constexpr int kExitFailed = 1;        // could not start, or a command failed
inline constexpr int kExitUsage = 2;         // wrong arguments
inline constexpr int kExitNotRunning = 3;    // --status: no service runs on the folder
inline constexpr int kExitStatusUnknown = 4; // --status: the folder has no status of a service
// The ERP refused the stored login (unknown login, wrong password, database missing): trying again
// cannot help and would lock the login where the server has a lockout policy, so the unit does not
// restart the service after this status (RestartPreventExitStatus=). systemd shows it as
// 6/NOTCONFIGURED.
inline constexpr int kExitLoginRefused = 6;

// The dispatch service without windows:
//   muhe-sms-service [folder | --app-dir DIR]
//   muhe-sms-service --check | --status | --set-login | --set-gateway | --create-config-db [folder]
//   muhe-sms-service --send-test MOBILE TEXT [folder]
// Reads config.ini and srvdbcfg.db from the folder (default: the executable's), checks the
// configuration, the single-instance rule and the folder's lock, tests the stored ERP login, then
// runs the service until SIGINT or SIGTERM, which run the stop handshake; SIGHUP switches it off
// and on again with the settings, the gateway account and the account sets read afresh.
int runHeadlessService(int argc, char** argv);
// The same with the worker's time taken from `clock` (a faster one for tests and benchmarks).
int runHeadlessService(int argc, char** argv, Clock& clock);

} // namespace muhe
