/*
 * Condenses journal rows and balance texts into one state and raises a notice only at the moment a
 * fault begins. Rows set and clear two flags, one for sending and one for the ERP, and state() is
 * built from these while the service is on. The balance has a flag of its own, which affects
 * notices but not the state.
 */
#include "ui/serviceglance.h"

namespace muhe {

// A negative limit becomes 0, which turns balance notices off.
ServiceGlance::ServiceGlance(qint64 lowBalance)
    : m_lowBalance(lowBalance < 0 ? 0 : lowBalance)
{}

// Switching off forgets both faults, but not a low balance, so that notice is not repeated after a
// restart.
void ServiceGlance::setServiceOn(bool on)
{
    m_on = on;
    if (!on) {
        m_sendingFails = false;
        m_erpUnreachable = false;
    }
}

std::optional<ServiceGlance::Notice> ServiceGlance::onRow(const JournalRow& row)
{
    switch (row.kind) {
    case JournalKind::Success:
        m_sendingFails = false;
        m_erpUnreachable = false;
        return std::nullopt;
    case JournalKind::Failure:
        if (m_sendingFails)
            return std::nullopt;
        m_sendingFails = true;
        return Notice{QStringLiteral("短信发送失败"),
                      row.account + QStringLiteral(" ") + row.number + QStringLiteral("：") + row.remark};
    case JournalKind::Reminder:
        // Reminders are told apart by their exact remark, so these texts must stay equal to those
        // in the rows.
        if (row.remark == QStringLiteral("读取数据错误")) {
            if (m_erpUnreachable)
                return std::nullopt;
            m_erpUnreachable = true;
            return Notice{QStringLiteral("无法连接ERP数据库"),
                          QStringLiteral("账套 %1 读取数据错误，请检查数据库服务器和网络").arg(row.account)};
        }
        // This ends the ERP fault only; a sending failure stays until a success, a start or
        // switching off.
        if (row.remark == QStringLiteral("数据为空！"))
            m_erpUnreachable = false;
        return std::nullopt;
    case JournalKind::Started:
        m_sendingFails = false;
        m_erpUnreachable = false;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<ServiceGlance::Notice> ServiceGlance::onBalance(const QString& balanceText)
{
    bool isNumber = false;
    const qint64 balance = balanceText.trimmed().toLongLong(&isNumber);
    if (m_lowBalance == 0 || !isNumber)
        return std::nullopt;
    // With a limit of 50, a balance of 49 gives a notice, 30 then gives none, and 50 arms it
    // again.
    if (balance >= m_lowBalance) {
        m_balanceLow = false;
        return std::nullopt;
    }
    if (m_balanceLow)
        return std::nullopt;
    m_balanceLow = true;
    return Notice{QStringLiteral("短信余额不足"),
                  QStringLiteral("短信网关剩余 %1 条，低于设定的 %2 条，请及时充值").arg(balance).arg(m_lowBalance)};
}

ServiceGlance::State ServiceGlance::state() const
{
    if (!m_on)
        return State::Off;
    return m_sendingFails || m_erpUnreachable ? State::Failing : State::On;
}

} // namespace muhe
