#include "dispatch/statustexts.h"

#include "app/appcontext.h"

namespace muhe {

QString accountPanelText(const AppContext& context)
{
    QString text = QStringLiteral("账套：") + context.CurAccountName.get();
    if (context.CurAccountBusy)
        text += QStringLiteral("(另一实例处理中)");
    return text;
}

QString statePanelText(const AppContext& context, const QString& progressMarks)
{
    return QStringLiteral("状态：") + context.ServiceText.get() + QLatin1Char('(') + context.GwStateText.get() +
           progressMarks + QStringLiteral(")剩余(") + context.BalanceText.get() + QStringLiteral(")条");
}

QString serviceStatusLine(const AppContext& context)
{
    QString line = accountPanelText(context) + QLatin1Char(' ') + statePanelText(context);
    const QStringList lost = context.Outages.lostNow();
    if (!lost.isEmpty())
        line += QStringLiteral(" 无法连接：") + lost.join(QStringLiteral("、"));
    return line;
}

} // namespace muhe
