#include "data/erp/connectdatabase.h"

#include "app/appcontext.h"
#include "app/dailylog.h"
#include "data/config/dbconfigstore.h"
#include "data/config/localconfig.h"
#include "data/connections/connectionregistry.h"
#include "data/connections/databaseerror.h"
#include "data/connections/secretredaction.h"
#include "data/erp/accountdiscovery.h"
#include "data/erp/connectdatabaseui.h"
#include "data/erp/erplogintest.h"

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

// The login test with what the dialog holds (filled from the store first when asked):
// empty on success, else the user's message.
QString testLogin(AppContext& context, ConnectionRegistry& registry, ConnectDatabaseUi& ui, bool fillFromStore,
                  DialogInputs* tested)
{
    try {
        const std::optional<ErpLogin> stored = DbConfigStore(registry, context.LocalCfgDefName).readErpLogin();
        if (stored && fillFromStore)
            ui.fillFields(*stored);
        *tested = ui.inputs();
        return testErpLogin(tested->login, context.ErpLoginTimeout, ErpEncryption::of(context), context.AppDir,
                            context.ServerAliases);
    } catch (const DatabaseError& error) {
        return withoutSecret(connectionFailureMessage(error), tested->login.password);
    }
}

// On the main thread, while the dialog is still open: stores the tested login, then publishes
// it with the account sets found for it. Empty on success, else the user's message, and then
// nothing is published.
QString saveAndPublish(AppContext& context, ConnectionRegistry& registry, const DialogInputs& tested,
                       const AccountDiscovery& found)
{
    try {
        DbConfigStore(registry, context.LocalCfgDefName).saveErpLogin(tested.login);
    } catch (const DatabaseError& error) {
        return withoutSecret(connectionFailureMessage(error), tested.login.password);
    }
    // What was tested and saved is what goes into the context, also if the boxes were edited
    // meanwhile.
    publishErpLogin(context, tested.login);
    const int productId = tested.productId < 0 ? kDefaultProductId : tested.productId;
    if (!writeSoftId(context.AppDir, productId))
        WriteErrorLog(context.AppDir, -1, -1, QStringLiteral("Soft_ID"),
                      configIniPath(context.AppDir) + QStringLiteral(" cannot be written"));
    registry.registerDefinitions(found);
    return QString();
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
    const QString outcome = testLogin(context, *registry, ui, firstAtStartup, &tested);
    // The account sets of the new login are read here, under the overlay, not by the main
    // thread: it only puts them in place.
    std::optional<AccountDiscovery> found;
    if (outcome.isEmpty() && !ui.gone())
        found = discoverAccountSets(tested.login, context);
    connectTried = true;
    registry->closeThreadConnections(); // this thread ends with the attempt
    ui.showWaitLoading(false);
    if (ui.gone())
        return; // the dialog was closed meanwhile: nothing is published
    QString failure = outcome;
    if (failure.isEmpty() && found)
        failure = ui.publishAndClose([&] { return saveAndPublish(context, *registry, tested, *found); });
    if (!failure.isEmpty()) {
        ui.showMessage(failure);
        ui.focusServer();
    }
}

} // namespace muhe
