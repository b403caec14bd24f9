#pragma once

namespace muhe {

class AppContext;

// A downloaded upgrader waits for the exit flow: a file at UpgraderPath and NoUpgradePending
// false. The close handler skips its question then, and the exit flow starts it last.
bool upgraderWaiting(const AppContext& context);

// The exit flow's last step: starts the waiting upgrader on its own, without arguments. False
// when none waits or it could not be started.
bool startWaitingUpgrader(const AppContext& context);

} // namespace muhe
