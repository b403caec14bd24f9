#include "tools/updatecheckresult.h"

#include "app/appcontext.h"
#include "tools/updatetexts.h"

namespace muhe {

UpdateCheckResult describeCheckResult(UpdateCheck checkResult, const AppContext& context)
{
    const QString version = QStringLiteral("V") + context.shortVersion();
    const QString build = QString::number(context.BuildNo);
    const QString unknown = QStringLiteral("未知");

    UpdateCheckResult result;
    result.checkResult = checkResult;
    result.currentVersion =
        QStringLiteral("当前版本：") + version + QStringLiteral("(Build") + build + QLatin1Char(')');
    if (checkResult != UpdateCheck::Failed) {
        const QString title = context.UpdateTitle.get();
        result.newestVersion =
            QStringLiteral("最新版本：") + version + QStringLiteral("(Build") + title + QLatin1Char(')');
        result.title = title + QStringLiteral("升级内容：");
        result.notes = layOutNotes(context.UpdateContent.get());
        result.message =
            (checkResult == UpdateCheck::Current ? kCurrentReleaseMessage : kNewerReleaseMessage).toString();
        result.buttonCaption = kUpgradeCaption.toString();
        result.buttonEnabled = checkResult == UpdateCheck::Newer;
    } else {
        result.newestVersion = QStringLiteral("最新版本：") + unknown;
        result.title = build + QStringLiteral("升级内容：");
        result.notes = layOutNotes(unknown);
        result.message = kCheckFailedMessage.toString();
        result.buttonCaption = kCheckAgainCaption.toString();
    }
    return result;
}

} // namespace muhe
