#include "headless/credentialcommands.h"

#include "app/appcontext.h"
#include "data/config/dbconfigstore.h"
#include "data/connections/connectionregistry.h"
#include "data/connections/databaseerror.h"
#include "data/connections/datamodule.h"
#include "data/erp/erplogintest.h"
#include "headless/credentialinput.h"
#include "headless/headlessservice.h"
#include "headless/printedline.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

namespace muhe {

namespace {

struct Field {
    const char16_t* prompt;
    const char16_t* blank; // the message for a blank value; null: may be empty
    bool secret;
};

// The values of `fields` in order, or none (and the reason on `err`).
std::optional<QStringList> readFields(CredentialInput& input, std::FILE* err, std::initializer_list<Field> fields)
{
    QStringList values;
    for (const Field& field : fields) {
        const QString prompt = QString::fromUtf16(field.prompt);
        const std::optional<QString> value = input.read(prompt + QStringLiteral("："), field.secret);
        if (!value) {
            printLine(err, QStringLiteral("没有读到“%1”（每行一项，依次为：%2）").arg(prompt, [&] {
                QStringList names;
                for (const Field& f : fields)
                    names << QString::fromUtf16(f.prompt);
                return names.join(QStringLiteral("、"));
            }()));
            return std::nullopt;
        }
        if (field.blank && value->trimmed().isEmpty()) {
            printLine(err, QString::fromUtf16(field.blank));
            return std::nullopt;
        }
        values << *value;
    }
    return values;
}

// The folder's srvdbcfg.db, made when missing; an empty text or the reason it cannot be had.
QString configDatabase(const AppContext& context)
{
    if (!QFileInfo(context.AppDir).isDir())
        return QStringLiteral("程序目录 %1 不存在").arg(context.AppDir);
    const QString path = context.AppDir + QStringLiteral("/srvdbcfg.db");
    if (QFile::exists(path))
        return QString();
    return createLocalConfigDatabase(path);
}

// Runs `save` on the folder's DBConfig; an empty text or the reason.
template <typename Save> QString store(AppContext& context, Save save)
{
    DataModule dataModule(context);
    QString error = dataModule.create();
    if (!error.isEmpty())
        return error;
    ConnectionRegistry& registry = dataModule.registry();
    try {
        DbConfigStore config(registry, context.LocalCfgDefName);
        save(config);
    } catch (const DatabaseError& failure) {
        error = failure.message();
    }
    registry.closeThreadConnections();
    registry.close();
    return error;
}

} // namespace

int runSetLogin(AppContext& context, CredentialInput& input, std::FILE* out, std::FILE* err)
{
    const std::optional<QStringList> values =
        readFields(input, err,
                   {{u"服务器（主机、主机,端口 或 主机\\实例名）", u"服务器不能为空，请重新输入！", false},
                    {u"数据库名", u"数据库名不能为空，请重新输入！", false},
                    {u"用户名", u"用户名不能为空，请重新输入！", false},
                    {u"密码", nullptr, true}});
    if (!values)
        return kExitFailed;
    const ErpLogin login{values->at(0).trimmed(), values->at(1).trimmed(), values->at(2).trimmed(), values->at(3)};

    LoginRefusal refusal = LoginRefusal::None;
    const QString failure = testErpLogin(login, context.ErpLoginTimeout, ErpEncryption::of(context), context.AppDir,
                                         context.ServerAliases, &refusal);
    if (!failure.isEmpty()) {
        printLine(err, failure + QStringLiteral("（未保存）"));
        return refusal == LoginRefusal::None ? kExitFailed : kExitLoginRefused;
    }
    QString error = configDatabase(context);
    if (error.isEmpty())
        error = store(context, [&](DbConfigStore& config) { config.saveErpLogin(login); });
    if (!error.isEmpty()) {
        printLine(err, QStringLiteral("登录已通过，但无法保存：") + error);
        return kExitFailed;
    }
    printLine(out, QStringLiteral("已保存 ERP 数据库登录：%1 数据库 %2，用户 %3（%4）。服务下次启动时使用。")
                       .arg(login.server, login.database, login.user, context.AppDir + QStringLiteral("/srvdbcfg.db")));
    return kExitDone;
}

int runSetGateway(AppContext& context, CredentialInput& input, std::FILE* out, std::FILE* err)
{
    const std::optional<QStringList> values = readFields(input, err,
                                                         {{u"短信账号", u"短信账号不能为空！", false},
                                                          {u"短信密码", u"短信密码不能为空！", true},
                                                          {u"接入码", u"接入码不能为空！", false},
                                                          {u"短信签名", u"短信签名不能为空！", false}});
    if (!values)
        return kExitFailed;
    // Stored exactly as given, as the dialog does; the type shown there stays as it was.
    GatewaySettings settings{values->at(0), values->at(1), values->at(2), values->at(3), 0};
    QString error = configDatabase(context);
    if (error.isEmpty()) {
        error = store(context, [&](DbConfigStore& config) {
            try {
                settings.type = config.readGatewaySettings().type;
            } catch (const DatabaseError&) {
                settings.type = 0; // a stored type that is no number is replaced
            }
            config.saveGatewaySettings(settings);
        });
    }
    if (!error.isEmpty()) {
        printLine(err, QStringLiteral("无法保存短信网关账号：") + error);
        return kExitFailed;
    }
    printLine(out, QStringLiteral(
                       "已保存短信网关账号 %1，签名 %2（%3）。运行中的服务在重新读取配置（systemctl reload）后使用。")
                       .arg(settings.account, settings.signature, context.AppDir + QStringLiteral("/srvdbcfg.db")));
    return kExitDone;
}

} // namespace muhe
