#pragma once

#include <QString>

#include <functional>

namespace muhe {

class AppContext;

// Starts a program on its own: `path` and no arguments.
using ProgramStarter = std::function<bool(const QString& path)>;

// A downloaded upgrader waits for the exit flow: a file at UpgraderPath and NoUpgradePending
// false. The close handler skips its question then, and the exit flow starts it last.
bool upgraderWaiting(const AppContext& context);

// Detached from this process, so that it outlives the program it upgrades.
bool startDetachedProgram(const QString& path);

// The exit flow's last step: starts the waiting upgrader through `start`. False when none waits
// or it could not be started.
bool startWaitingUpgrader(const AppContext& context, const ProgramStarter& start = startDetachedProgram);

} // namespace muhe
