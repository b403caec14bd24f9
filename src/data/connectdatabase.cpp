#include "data/connectdatabase.h"

#include "app/appcontext.h"
#include "app/dailylog.h"
#include "data/connectdatabaseui.h"
#include "data/connectionregistry.h"
#include "data/databaseerror.h"
#include "data/datamodule.h"
#include "data/dbconfigstore.h"
#include "data/erplogintest.h"
#include "data/localconfig.h"
#include "data/secretredaction.h"

namespace muhe {

namespace {

// The outcome of the test and the saving: empty on success, else the user's message.
QString testAndSave(AppContext& context, ConnectionRegistry& registry, ConnectDatabaseUi& ui, LaunchMode launchMode,
                    bool firstAttempt, DialogInputs* tested)
{
    QString password;
    try {
        DbConfigStore store(registry, context.LocalCfgDefName);
        const std::optional<ErpLogin> stored = store.readErpLogin();
        if (stored && launchMode == LaunchMode::AtStartup && firstAttempt)
            ui.fillFields(*stored);
        *tested = ui.inputs();
        password = tested->login.password;
        if (tested->login.database.isEmpty())
            return QStringLiteral("连接数据库失败！");
        const QString outcome =
            testErpLogin(tested->login, context.ErpLoginTimeout, ErpEncryption::of(context), context.AppDir);
        if (!outcome.isEmpty())
            return outcome;
        store.saveErpLogin(tested->login);
        return QString();
    } catch (const DatabaseError& error) {
        return withoutSecret(connectionFailureMessage(error.message()), password);
    }
}

} // namespace

void ConnectDatabase(AppContext& context, DataModule& dataModule, ConnectDatabaseUi& ui, LaunchMode launchMode,
                     std::atomic<bool>& connectTried)
{
    ui.showWaitLoading(true);
    const QString moduleError = ui.createDataModule();
    if (ui.gone())
        return;
    if (!moduleError.isEmpty()) {
        ui.showWaitLoading(false);
        ui.showMessage(moduleError);
        ui.focusServer();
        return;
    }

    ConnectionRegistry& registry = dataModule.registry();
    DialogInputs tested;
    const QString outcome = testAndSave(context, registry, ui, launchMode, !connectTried, &tested);
    connectTried = true;
    registry.closeThreadConnections(); // this thread ends with the attempt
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
