#pragma once

#include "dispatch/journal.h"

#include <QString>

#include <optional>

namespace muhe {

// The service's state at a glance, for the tray icon, and the few events worth a desktop
// notification: sending starts failing, the ERP cannot be reached, the balance falls below
// [Other] LowBalance. Each is said once when it begins, not for every row; a success (or the
// service started again) ends it.
class ServiceGlance {
public:
    enum class State { Off, On, Failing };
    struct Notice {
        QString title;
        QString text;
    };

    // `lowBalance` 0: the balance is never worth a notice.
    explicit ServiceGlance(qint64 lowBalance = 0);

    void setServiceOn(bool on);
    std::optional<Notice> onRow(const JournalRow& row);
    // The balance as the gateway gave it (a count of messages, or 未知).
    std::optional<Notice> onBalance(const QString& balanceText);

    State state() const;

private:
    qint64 m_lowBalance;
    bool m_on = false;
    bool m_sendingFails = false;
    bool m_erpUnreachable = false;
    bool m_balanceLow = false;
};

} // namespace muhe
