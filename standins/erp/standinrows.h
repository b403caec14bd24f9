#pragma once

#include <QString>

namespace muhe::standin {

// One row of xt_sysinfo in a system database: an account set and where its database lives.
struct AccountSetRow {
    int sysinfoid = 0;
    QString accountname, srvname, databasename, srvuser, srvpwd, versionno;
    int useflag = 0;
    int hideflag = 0;
};

// One row of oa_sms, the message queue of an account-set database.
struct QueueRow {
    int smsid = 0;
    QString mobile, content;
    int billstate = 0;
    int sendtimes = 0;
};

} // namespace muhe::standin
