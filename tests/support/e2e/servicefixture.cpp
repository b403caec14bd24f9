#include "servicefixture.h"

#include "configuredstandins.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace muhe::test {

namespace {
const auto kSystemDb = QStringLiteral("KEL_System");
const auto kErpUser = QStringLiteral("sa");
const auto kErpPassword = QStringLiteral("Erp#2026");
} // namespace

// erp is built from erpData's path, so erpData has to stay declared before erp in the class:
// members are initialised in the order of declaration, not in the order of this list.
ServiceFixture::ServiceFixture(int clockSpeedUp)
    : erp(erpData.path())
    , gateway(configuredGatewayAccount())
    , clock(clockSpeedUp)
{
    QString error;
    if (!erp.start(0, &error))
        qFatal("ERP stand-in: %s", qPrintable(error));
    if (!gateway.start(0, &error))
        qFatal("gateway stand-in: %s", qPrintable(error));
    erp.addLogin(kErpUser, kErpPassword);
    erp.createSystemDatabase(kSystemDb);
    app.createConfigDatabase();
    app.context.GatewayUrl = gateway.url();
    // The port is known only once erp has started, so this row cannot be written earlier. The
    // first arg() fills %1, the second fills %2 to %4 in one pass, so a value containing a percent
    // sign is not expanded again.
    app.execConfigSql({QStringLiteral("insert into DBConfig (Srv, DB, \"User\", PWD) values ('127.0.0.1,%1', '%2', "
                                      "'%3', '%4')")
                           .arg(erp.port())
                           .arg(kSystemDb, kErpUser, kErpPassword)});
}

ServiceFixture::~ServiceFixture()
{
    // A worker held by a frozen ERP could not end.
    erp.setFrozen(false);
    erp.setRequestsFrozen(false);
    service.reset(); // joins the worker before the registry and the stand-ins go
    // Comes after the service, which works with the registry belonging to this data module.
    dataModule.reset();
    gateway.stop();
    erp.stop();
}

void ServiceFixture::addAccountSet(int sysInfoId, const QString& name, const QString& database, bool withLoginFlag)
{
    if (!addAccountSetDatabase(erp, kSystemDb, sysInfoId, name, database, kErpUser, kErpPassword, withLoginFlag))
        qFatal("ERP stand-in: account set %d", sysInfoId);
}

void ServiceFixture::storeGatewaySettings(bool complete)
{
    // There is no WHERE clause: the settings go into the row the constructor inserted, so this is
    // an update and not an insert.
    app.execConfigSql({QStringLiteral("update DBConfig set WebName='acc', WebPWD='pw', WebAcsCode='01', "
                                      "WebSignature='%1', WebType=2")
                           .arg(complete ? QStringLiteral("【沐禾】") : QString())});
}

void ServiceFixture::logIn()
{
    // Same "address,port" form as the Srv column. ErpLoginOk is set after the four login values,
    // so they are in place once the flag reads true.
    app.context.DbServer = QStringLiteral("127.0.0.1,%1").arg(erp.port());
    app.context.DbName = kSystemDb;
    app.context.DbUser = kErpUser;
    app.context.DbPassword = kErpPassword;
    app.context.ErpLoginOk = true;
}

namespace {
ConnectionRegistry* makeDataModule(AppContext& context, std::unique_ptr<DataModule>& dataModule)
{
    // An existing data module is kept, but create() runs on it in either case.
    if (!dataModule)
        dataModule = std::make_unique<DataModule>(context);
    if (const QString error = dataModule->create(); !error.isEmpty())
        qFatal("data module: %s", qPrintable(error));
    return &dataModule->registry();
}

std::unique_ptr<DispatchService> makeService(AppContext& context, ConnectionRegistry& registry,
                                             std::unique_ptr<Journal>& journal, std::unique_ptr<RecordingUi>& ui,
                                             Clock& clock)
{
    journal = std::make_unique<Journal>(context.AppDir);
    ui = std::make_unique<RecordingUi>(context, journal.get());
    auto service = std::make_unique<DispatchService>(context, *ui, registry, clock);
    service->gateway().setTimeouts(std::chrono::milliseconds(2000), std::chrono::milliseconds(3000));
    return service;
}
} // namespace

void ServiceFixture::createDataModule()
{
    registry = makeDataModule(app.context, dataModule);
}

void ServiceFixture::createService()
{
    createDataModule();
    service = makeService(app.context, *registry, journal, ui, clock);
}

std::unique_ptr<ServiceFixture::Instance> ServiceFixture::createInstance()
{
    auto instance = std::make_unique<Instance>();
    const QString config = QStringLiteral("srvdbcfg.db");
    // QFile::copy does not overwrite, so the new folder must not have this file yet. The copy is a
    // snapshot: a later storeGatewaySettings() changes only the fixture's own file.
    if (!QFile::copy(app.file(config), instance->app.file(config)))
        qFatal("cannot copy srvdbcfg.db");
    AppContext& context = instance->app.context;
    context.GatewayUrl = app.context.GatewayUrl;
    // The login is copied as it stands now, so a logIn() made afterwards does not reach the
    // instance.
    context.DbServer = app.context.DbServer.get();
    context.DbName = app.context.DbName.get();
    context.DbUser = app.context.DbUser.get();
    context.DbPassword = app.context.DbPassword.get();
    context.ErpLoginOk = app.context.ErpLoginOk.load();
    instance->registry = makeDataModule(context, instance->dataModule);
    instance->service = makeService(context, *instance->registry, instance->journal, instance->ui, clock);
    return instance;
}

void ServiceFixture::switchOn()
{
    service->SwitchService(true);
    service->waitForSwitches();
}

void ServiceFixture::switchOffAndWait()
{
    service->SwitchService(false);
    service->waitForSwitches();
}

int ServiceFixture::rowsOfKind(JournalKind kind) const
{
    return ui->rowsOfKind(kind);
}

int ServiceFixture::sendRequests() const
{
    int count = 0;
    for (const auto& request : gateway.requests()) {
        // A body that is not a JSON object gives an empty object here, whose action reads as an
        // empty string, so it is not counted. Three requests of which two carry the action "send"
        // give 2.
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        count += body.value(QStringLiteral("action")).toString() == QLatin1String("send") ? 1 : 0;
    }
    return count;
}

} // namespace muhe::test
