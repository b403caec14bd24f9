#pragma once

#include "app/outagelog.h"
#include "app/shared.h"
#include "app/wakesignal.h"
#include "app/workerliveness.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVector>

#include <atomic>

namespace muhe {

// [Dispatch] InFlight: its default, and the most it takes.
inline constexpr int kDefaultInFlight = 16;
inline constexpr int kMaximumInFlight = 256;

// The values of ServiceState: where the dispatch service stands. The field stays an int, as the
// contract has it; these are the only values it takes.
inline constexpr int kServiceOff = 0;           // switched off, or the gateway settings incomplete
inline constexpr int kServicePolling = 1;       // the worker polls the queues
inline constexpr int kServiceRowRead = 2;       // a row has been read and is about to be submitted
inline constexpr int kServiceGatewayFailed = 3; // the last gateway call failed: no polling until the next minute mark

// The values of WorkerStop: the stop handshake between whoever stops the service and its worker.
inline constexpr int kWorkerRuns = 0;          // set before a worker starts
inline constexpr int kWorkerStopRequested = 1; // set by the stop handshake (StopWorker) or the service's end
inline constexpr int kWorkerStopped = 2;       // the worker's acknowledgement, the last thing it does

// The account sets found by the last discovery; index i of both lists describes one account set.
struct AccountSets {
    QVector<int> ids;
    QStringList names;
};

// The one process-wide record of paths, identity, logins, gateway settings, account sets,
// service state and status texts. A fresh object holds the static initial values (empty, zero,
// false); applyStartupDefaults() then sets what start-up sets. Scalars that threads poll are
// atomic; texts that several threads write are Shared.
class AppContext {
public:
    AppContext() = default;
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    // Product identity and version.
    QString AppDir;
    QString ProductTitle;
    QString EditionName;
    double ProductVersion = 0;
    int BuildNo = 0;
    int VerMarkA = 0;
    int VerMarkS = 0;
    std::atomic<int> UpdateNo{0};
    QString SiteUrl;
    QString NoticeShort;
    QString NoticeLong;
    QString ConnectingText;

    // Outside services other than the ERP; build constants unless config.ini overrides them.
    QString GatewayUrl;
    QString TimeServer;

    // Time limits for the ERP's SQL Server, in seconds: connecting and logging in, and each
    // statement. config.ini may change them.
    std::atomic<int> ErpLoginTimeout{15};
    std::atomic<int> ErpQueryTimeout{30};
    // Encryption of the connections to SQL Server, as config.ini's [Erp] Encrypt= and
    // TrustedCertificate= (an absolute path) say; set at start-up.
    QString ErpEncrypt;
    QString ErpTrustedCertificate;
    // config.ini's [ServerAliases]: SQL Server names as written (in the login and in
    // xt_sysinfo.srvname) and where those servers are; set at start-up.
    QMap<QString, QString> ServerAliases;

    // Pace of the queue worker, config.ini [Dispatch]: how many rows one visit of an account set
    // may send one after the other, the cap on messages per second over the process (0: none), and
    // how many of a visit's sends may wait for their answers at once.
    std::atomic<int> RowsPerVisit{1};
    std::atomic<int> MaxRate{0};
    std::atomic<int> InFlight{kDefaultInFlight};

    // Connection-definition names.
    QString InstanceStamp;
    QString LocalCfgDefName;
    QString SysDbDefName;
    QString AccountDefPrefix;

    // ERP database login.
    Shared<QString> DbServer;
    Shared<QString> DbUser;
    Shared<QString> DbPassword;
    Shared<QString> DbName;
    std::atomic<bool> ErpLoginOk{false};

    // Account sets. AccountIds and AccountNames are replaced together.
    Shared<AccountSets> Accounts;
    std::atomic<int> AccountCursor{0};
    std::atomic<int> CurSysInfoId{0};
    Shared<QString> CurAccountName;
    // The account set shown was skipped: another instance holds its lock (several instances).
    std::atomic<bool> CurAccountBusy{false};

    // Gateway settings.
    Shared<QString> GwAccount;
    Shared<QString> GwPassword;
    Shared<QString> GwAccessCode;
    Shared<QString> GwSignature;
    std::atomic<int> GwType{0};

    // Dispatch service state and status-bar texts. Every change of ServiceState or WorkerStop
    // wakes whoever waits on WorkerWake: the queue worker between its steps, the stop handshake.
    WakeSignal WorkerWake;
    Signalled<int> ServiceState{kServiceOff, WorkerWake};
    Signalled<int> WorkerStop{kWorkerRuns, WorkerWake};
    std::atomic<bool> RowLoaded{false};
    // Renewed by the queue worker at every pass; what the service manager's watchdog looks at.
    WorkerLiveness WorkerAlive;
    Shared<QString> ServiceText;
    Shared<QString> GwStateText;
    Shared<QString> BalanceText;
    // What of the ERP and the gateway cannot be reached now; each loss and return is logged once.
    OutageLog Outages;

    // Update.
    Shared<QString> UpdateInfoUrl;
    Shared<QString> UpdateFileUrl;
    Shared<QString> UpgraderPath;
    Shared<QString> UpdateTitle;
    Shared<QString> UpdateContent;
    Shared<QString> UpdateVersion;
    std::atomic<bool> NoUpgradePending{false};

    // Window and object bookkeeping.
    std::atomic<bool> FirstDbCfgDialog{false};
    std::atomic<bool> DataModuleCreated{false};

    // Start-up steps 2 to 7: numeric and login defaults, AppDir, instance stamp and
    // definition names, fixed texts. `now` and `guid` are the moment and GUID of the stamp.
    void applyStartupDefaults(const QString& appDir, const QDateTime& now = QDateTime::currentDateTime(),
                              const QUuid& guid = QUuid::createUuid());

    // The update addresses and the upgrader's path, computed when the data module is created.
    void computeUpdateAddresses();

    QVector<int> accountIds() const { return Accounts.get().ids; }
    QStringList accountNames() const { return Accounts.get().names; }

    // Derived texts.
    QString applicationTitle() const; // 沐禾短信助理1.4
    QString shortVersion() const;     // 1.4
    QString versionText() const;      // V1.4(Build2026061501)通用版[A1-S1]Linux64位 (the build's platform)
};

// "yyyymmdd_hhmmsszzz_" + the first 19 hex digits of the GUID (upper case, no braces or dashes);
// a null GUID gives an empty GUID part.
QString makeInstanceStamp(const QDateTime& now, const QUuid& guid);

} // namespace muhe
