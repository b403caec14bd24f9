#pragma once

#include <QString>

namespace muhe {

class AppContext;

// Status panel 2: "账套：" + CurAccountName, followed by "(另一实例处理中)" while another
// instance holds the account set.
QString accountPanelText(const AppContext& context);
// Status panel 3: "状态：" + ServiceText + "(" + GwStateText + marks + ")剩余(" + BalanceText + ")条".
QString statePanelText(const AppContext& context, const QString& progressMarks = QString());
// Both panels on one line, as a service without windows reports them, followed by
// " 无法连接：" and what of the ERP and the gateway cannot be reached, when something cannot.
QString serviceStatusLine(const AppContext& context);

} // namespace muhe
