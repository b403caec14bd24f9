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

bool startWaitingUpgrader(const AppContext& context)
{
    if (!upgraderWaiting(context))
        return false;
    return QProcess::startDetached(context.UpgraderPath.get(), QStringList());
}

} // namespace muhe
