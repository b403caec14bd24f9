/*
 * Decides from the context alone whether an upgrader is ready to run and hands its path to a
 * replaceable starter.
 */
#include "tools/upgraderhandoff.h"

#include "app/appcontext.h"

#include <QFileInfo>
#include <QProcess>

namespace muhe {

bool upgraderWaiting(const AppContext& context)
{
    const QString path = context.UpgraderPath.get();
    return !path.isEmpty() && QFileInfo(path).isFile() && !context.NoUpgradePending;
}

bool startDetachedProgram(const QString& path)
{
    return QProcess::startDetached(path, QStringList());
}

bool startWaitingUpgrader(const AppContext& context, const ProgramStarter& start)
{
    // An empty std::function would throw when called, so it counts as a failed start.
    if (!start || !upgraderWaiting(context))
        return false;
    return start(context.UpgraderPath.get());
}

} // namespace muhe
