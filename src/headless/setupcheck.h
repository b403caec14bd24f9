#pragma once

#include "data/config/localconfig.h"

#include <cstdio>

namespace muhe {

class AppContext;

// muhe-sms-service --check: for the person setting a folder up. Reads the folder's
// configuration, logs in to the ERP with the stored login, says whether and how the connection
// is encrypted and which certificate the server shows, lists the account sets with the number of
// pending queue rows in each, and asks the gateway for the balance. One line per step on `out`,
// starting with 成功 or 失败, then the step and its outcome or reason; 警告 lines name what in
// config.ini has no effect. An application folder that others may write fails, and so does a
// config.ini that cannot be read (then nothing else is checked), a value it holds that its key
// does not take, and a system database without account sets. Nothing is sent, written back or
// logged. Returns 0 when every step passed, else 1. `context` has its start-up defaults and
// config.ini's settings, `settings` what reading them found.
int runSetupCheck(AppContext& context, const SettingsReport& settings, std::FILE* out);

} // namespace muhe
