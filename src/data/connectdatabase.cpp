#include "data/connectdatabase.h"

#include "app/appcontext.h"
#include "app/dailylog.h"
#include "data/connectdatabaseui.h"
#include "data/connectionregistry.h"
#include "data/databaseerror.h"
#include "data/dbconfigstore.h"
#include "data/erplogintest.h"
#include "data/localconfig.h"
#include "data/secretredaction.h"

namespace muhe {

namespace {

// A new folder, or one where only the gateway account was saved: nothing to test yet.
bool nothingStored(const std::optional<ErpLogin>& stored)
{
    return !stored || (stored->server.isEmpty() && stored->database.isEmpty());
}

// At start-up the dialog greets a first-time user instead of failing on empty fields. A store
// that cannot be read is no such case: the attempt then says why.
bool greetInsteadOfTesting(const AppContext& context, ConnectionRegistry& registry)
{
    try {
        return nothingStored(DbConfigStore(registry, context.LocalCfgDefName).readErpLogin());
    } catch (const DatabaseError&) {
        return false;
    }
}

// The outcome of the test and the saving: empty on success (or when the dialog went away
// meanwhile, which the caller looks at), else the user's message.
QString testAndSave(AppContext& context, ConnectionRegistry& registry, ConnectDatabaseUi& ui, bool fillFromStore,
                    DialogInputs* tested)
{
    QString password;
    try {
        DbConfigStore store(registry, context.LocalCfgDefName);
        const std::optional<ErpLogin> stored = store.readErpLogin();
        if (stored && fillFromStore)
            ui.fillFields(*stored);
        *tested = ui.inputs();
        password = tested->login.password;
        if (tested->login.database.isEmpty())
            return QStringLiteral("连接数据库失败！");
        const QString outcome =
            testErpLogin(tested->login, context.ErpLoginTimeout, ErpEncryption::of(context), context.AppDir);
        if (!outcome.isEmpty())
            return outcome;
        if (ui.gone())
            return QString(); // the user gave up on this login: it is not stored
        store.saveErpLogin(tested->login);
        return QString();
    } catch (const DatabaseError& error) {
        return withoutSecret(connectionFailureMessage(error.message()), password);
    }
}

} // namespace

void ConnectDatabase(AppContext& context, ConnectDatabaseUi& ui, LaunchMode launchMode, std::atomic<bool>& connectTried)
{
    const bool firstAtStartup = launchMode == LaunchMode::AtStartup && !connectTried;
    QString moduleError;
    ConnectionRegistry* const registry = ui.createDataModule(&moduleError);
    if (ui.gone())
        return;
    if (!registry) {
        ui.showMessage(moduleError);
        ui.focusServer();
        return;
    }
    if (firstAtStartup && greetInsteadOfTesting(context, *registry)) {
        registry->closeThreadConnections();
        connectTried = true;
        ui.focusServer();
        return;
    }

    ui.showWaitLoading(true);
    DialogInputs tested;
    const QString outcome = testAndSave(context, *registry, ui, firstAtStartup, &tested);
    connectTried = true;
    registry->closeThreadConnections(); // this thread ends with the attempt
    ui.showWaitLoading(false);
    if (ui.gone())
        return; // the dialog was closed meanwhile: nothing is published
    if (!outcome.isEmpty()) {
        ui.showMessage(outcome);
        ui.focusServer();
        return;
    }

    // What was tested and saved is what goes into the context, also if the boxes were edited
    // meanwhile.
    context.DbServer = tested.login.server;
    context.DbName = tested.login.database;
    context.DbUser = tested.login.user;
    context.DbPassword = tested.login.password;
    context.ErpLoginOk = true;
    const int productId = tested.productId < 0 ? kDefaultProductId : tested.productId;
    if (!writeSoftId(context.AppDir, productId))
        WriteErrorLog(context.AppDir, -1, -1, QStringLiteral("Soft_ID"),
                      configIniPath(context.AppDir) + QStringLiteral(" cannot be written"));
    ui.rebuildRegistry();
    ui.closeDialog();
}

} // namespace muhe
