/*
 * Reads the settings in config.ini and, in the apply functions, carries them into AppContext. Each
 * call builds its own IniFile from the path, so nothing is cached here between calls. Values that
 * are missing or out of range end as a default or leave the context as it was, depending on the
 * function.
 */
#include "data/localconfig.h"

#include "app/appcontext.h"
#include "data/inifile.h"

#include <QDir>

namespace muhe {

namespace {
const auto kOther = QStringLiteral("Other");
const auto kEndpoints = QStringLiteral("Endpoints");
const auto kErp = QStringLiteral("Erp");
const auto kDispatch = QStringLiteral("Dispatch");
const auto kServerAliases = QStringLiteral("ServerAliases");
} // namespace

QString configIniPath(const QString& appDir)
{
    return appDir + QStringLiteral("/config.ini");
}

int readMoreSoft(const QString& appDir)
{
    return IniFile(configIniPath(appDir)).readInteger(kOther, QStringLiteral("MoreSoft"), 0);
}

int readSoftId(const QString& appDir)
{
    return IniFile(configIniPath(appDir)).readInteger(kOther, QStringLiteral("Soft_ID"), -1);
}

bool writeSoftId(const QString& appDir, int productId)
{
    return IniFile(configIniPath(appDir)).writeInteger(kOther, QStringLiteral("Soft_ID"), productId);
}

int readListRows(const QString& appDir)
{
    // The fallback covers a missing or non-numeric value, the check below a number under 1:
    // ListRows=0 gives 100000, ListRows=500 stays 500.
    const int rows = IniFile(configIniPath(appDir)).readInteger(kOther, QStringLiteral("ListRows"), kDefaultListRows);
    return rows < 1 ? kDefaultListRows : rows;
}

// The current values serve as fallbacks, so the context must hold its built-in addresses before
// this runs; a missing key then changes nothing.
void applyEndpointOverrides(AppContext& context)
{
    const IniFile ini(configIniPath(context.AppDir));
    context.GatewayUrl = ini.readString(kEndpoints, QStringLiteral("Gateway"), context.GatewayUrl);
    context.SiteUrl = ini.readString(kEndpoints, QStringLiteral("Site"), context.SiteUrl);
    context.TimeServer = ini.readString(kEndpoints, QStringLiteral("TimeServer"), context.TimeServer);
}

void applyErpTimeouts(AppContext& context)
{
    const IniFile ini(configIniPath(context.AppDir));
    // 0 stands for a missing key, and only positive values are stored: LoginTimeout=30 sets 30,
    // while -5 keeps the limit already in the context.
    const auto apply = [&ini](const QString& key, std::atomic<int>& seconds) {
        const int value = ini.readInteger(kErp, key, 0);
        if (value > 0)
            seconds = value;
    };
    apply(QStringLiteral("LoginTimeout"), context.ErpLoginTimeout);
    apply(QStringLiteral("QueryTimeout"), context.ErpQueryTimeout);
}

// Unlike the timeouts, a missing key here empties the field, whatever the context held before.
void applyErpEncryption(AppContext& context)
{
    const IniFile ini(configIniPath(context.AppDir));
    context.ErpEncrypt = ini.readString(kErp, QStringLiteral("Encrypt"));
    const QString certificate = ini.readString(kErp, QStringLiteral("TrustedCertificate"));
    // A relative path is resolved against the application folder and an absolute one kept. Empty
    // must stay empty, since resolving it would yield the folder itself.
    context.ErpTrustedCertificate =
        certificate.isEmpty() ? QString() : QDir(context.AppDir).absoluteFilePath(certificate);
}

void applyServerAliases(AppContext& context)
{
    const IniFile ini(configIniPath(context.AppDir));
    // Cleared first, so that an alias deleted from the file does not survive a repeated call.
    context.ServerAliases.clear();
    for (const QString& name : ini.keys(kServerAliases)) {
        const QString target = ini.readString(kServerAliases, name);
        if (!target.isEmpty())
            context.ServerAliases.insert(name, target);
    }
}

// Out-of-range numbers fall back to the defaults: RowsPerVisit=0 becomes 1, and MaxRate=-5 becomes
// 0, which means no cap.
void applyDispatchPace(AppContext& context)
{
    const IniFile ini(configIniPath(context.AppDir));
    const int rows = ini.readInteger(kDispatch, QStringLiteral("RowsPerVisit"), 1);
    context.RowsPerVisit = rows < 1 ? 1 : rows;
    const int rate = ini.readInteger(kDispatch, QStringLiteral("MaxRate"), 0);
    context.MaxRate = rate < 0 ? 0 : rate;
}

} // namespace muhe
