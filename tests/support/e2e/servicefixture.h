#pragma once

#include "app/clock.h"
#include "appfixture.h"
#include "data/connections/connectionregistry.h"
#include "data/connections/datamodule.h"
#include "dispatch/dispatchservice.h"
#include "dispatch/journal.h"
#include "erpstandin.h"
#include "gatewaystandin.h"
#include "recordingui.h"

#include <QTemporaryDir>

#include <memory>

namespace muhe::test {

// The whole service against the stand-ins on loopback, time from a manual clock:
// an ERP stand-in with the system database "KEL_System" (login sa), a gateway stand-in for the
// account "acc", an application folder whose srvdbcfg.db holds both logins.
class ServiceFixture {
public:
    // `clockSpeedUp` 0 runs the clock as fast as the threads go (see ManualClock).
    explicit ServiceFixture(int clockSpeedUp = 10);
    ~ServiceFixture();

    // An account set: its database (with or without @loginflag in oa_mysms) and its xt_sysinfo row.
    void addAccountSet(int sysInfoId, const QString& name, const QString& database, bool withLoginFlag);
    // The gateway settings in DBConfig; `complete` false leaves the signature empty.
    void storeGatewaySettings(bool complete = true);
    // Publishes the ERP login as a successful connection test does.
    void logIn();
    // The data module (the registry), the journal and the service; call after the set-up above.
    void createService();
    // The data module alone, as the programs make it; createService() makes it unless it exists.
    void createDataModule();

    // Another instance of the service (MoreSoft=1) against the same stand-ins, on the same clock,
    // with a folder of its own holding a copy of srvdbcfg.db; call after createService().
    struct Instance {
        AppFixture app;
        std::unique_ptr<DataModule> dataModule;
        ConnectionRegistry* registry = nullptr; // the data module's
        std::unique_ptr<Journal> journal;
        std::unique_ptr<RecordingUi> ui;
        std::unique_ptr<DispatchService> service;
    };
    std::unique_ptr<Instance> createInstance();

    void switchOn();
    void switchOffAndWait();

    int rowsOfKind(JournalKind kind) const;
    int sendRequests() const;

    AppFixture app;
    QTemporaryDir erpData;
    standin::ErpStandin erp;
    standin::GatewayStandin gateway;
    // By default ten times faster than real time: a minute mark comes after 6 s, and the 15 s of
    // a stop handshake leave a worker 1.5 s of real time to finish a database or gateway call.
    ManualClock clock;
    std::unique_ptr<DataModule> dataModule;
    ConnectionRegistry* registry = nullptr; // the data module's
    std::unique_ptr<Journal> journal;
    std::unique_ptr<RecordingUi> ui;
    std::unique_ptr<DispatchService> service;
};

} // namespace muhe::test
