#pragma once

#include <cstdio>

namespace muhe {

class AppContext;

// muhe-sms-service --status [folder]: what the service of the folder is doing, from the status
// file it keeps (since when it runs, the day's 成功 and 失败 per account set, the last success and
// failure, the balance, what cannot be reached, a failed start and why) and the queues read from
// the ERP now with the stored login. Returns 0 while the service runs, kExitNotRunning when it
// does not, kExitStatusUnknown when the folder has no status of one.
int runStatusCommand(AppContext& context, std::FILE* out);

} // namespace muhe
