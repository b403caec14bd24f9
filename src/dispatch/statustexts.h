#pragma once

#include <QString>

namespace muhe {

class AppContext;

// Status panel 2: "账套：" + CurAccountName.
QString accountPanelText(const AppContext& context);
// Status panel 3: "状态：" + ServiceText + "(" + GwStateText + marks + ")剩余(" + BalanceText + ")条".
QString statePanelText(const AppContext& context, const QString& progressMarks = QString());

} // namespace muhe
