/*
 * Carries config.ini into the context and offers single settings by themselves. applySettings()
 * parses the file once and hands that one IniFile to the internal two-argument functions; the
 * public functions of the same names parse it anew on each call. Integers go through
 * integerSetting(), which supplies range and default, so no default is repeated here. The
 * context's AppDir must be set first, as it locates the file.
 */
#include "data/config/localconfig.h"

#include "app/appcontext.h"
#include "data/config/inifile.h"
#include "data/config/settingsrules.h"

#include <QDir>

namespace muhe {

namespace {
const auto kOther = QStringLiteral("Other");
const auto kEndpoints = QStringLiteral("Endpoints");
const auto kErp = QStringLiteral("Erp");
const auto kDispatch = QStringLiteral("Dispatch");
const auto kServerAliases = QStringLiteral("ServerAliases");

void applyEndpointOverrides(AppContext& context, const IniFile& ini)
{
    // The context's present value is the fallback, so the built-in addresses must be in the
    // context before this runs. A key written with an empty value does replace the address.
    context.GatewayUrl = ini.readString(kEndpoints, QStringLiteral("Gateway"), context.GatewayUrl);
    context.SiteUrl = ini.readString(kEndpoints, QStringLiteral("Site"), context.SiteUrl);
    context.TimeServer = ini.readString(kEndpoints, QStringLiteral("TimeServer"), context.TimeServer);
}

void applyErpTimeouts(AppContext& context, const IniFile& ini)
{
    context.ErpLoginTimeout = integerSetting(ini, kErp, QStringLiteral("LoginTimeout"));
    context.ErpQueryTimeout = integerSetting(ini, kErp, QStringLiteral("QueryTimeout"));
}

void applyErpEncryption(AppContext& context, const IniFile& ini)
{
    context.ErpEncrypt = ini.readString(kErp, QStringLiteral("Encrypt"));
    const QString certificate = ini.readString(kErp, QStringLiteral("TrustedCertificate"));
    // An empty name stays empty, because absoluteFilePath() would turn it into the application
    // folder itself. A path that is already absolute comes back unchanged.
    context.ErpTrustedCertificate =
        certificate.isEmpty() ? QString() : QDir(context.AppDir).absoluteFilePath(certificate);
}

// Aliases whose value is no SQL Server name are left out, as --check says.
void applyServerAliases(AppContext& context, const IniFile& ini)
{
    // Without this, an alias deleted from the file would outlive a second reading.
    context.ServerAliases.clear();
    for (const QString& name : ini.keys(kServerAliases)) {
        const QString target = ini.readString(kServerAliases, name);
        if (!target.isEmpty() && settingValueTaken(kServerAliases, name, target))
            context.ServerAliases.insert(name, target);
    }
}

// A number out of range falls back to its default, not to the nearest bound: InFlight=300 gives
// 16, not 256.
void applyDispatchPace(AppContext& context, const IniFile& ini)
{
    context.RowsPerVisit = integerSetting(ini, kDispatch, QStringLiteral("RowsPerVisit"));
    context.MaxRate = integerSetting(ini, kDispatch, QStringLiteral("MaxRate"));
    context.InFlight = integerSetting(ini, kDispatch, QStringLiteral("InFlight"));
}

} // namespace

QString configIniPath(const QString& appDir)
{
    return appDir + QStringLiteral("/config.ini");
}

// Parses the file on each call, so an edit shows at the next one. A file that cannot be read
// counts as empty and gives the default.
int readMoreSoft(const QString& appDir)
{
    return integerSetting(IniFile(configIniPath(appDir)), kOther, QStringLiteral("MoreSoft"));
}

int readSoftId(const QString& appDir)
{
    return integerSetting(IniFile(configIniPath(appDir)), kOther, QStringLiteral("Soft_ID"));
}

bool writeSoftId(const QString& appDir, int productId)
{
    IniFile ini(configIniPath(appDir));
    // A file that could not be read would lose everything else it holds.
    return ini.readError().isEmpty() && ini.writeInteger(kOther, QStringLiteral("Soft_ID"), productId);
}

int readListRows(const QString& appDir)
{
    return integerSetting(IniFile(configIniPath(appDir)), kOther, QStringLiteral("ListRows"));
}

int readKeepLogDays(const QString& appDir)
{
    return integerSetting(IniFile(configIniPath(appDir)), kOther, QStringLiteral("KeepLogDays"));
}

// The result is wider than what can be read: integerSetting() works in int, so 3000000000 is not
// taken and gives 0.
qint64 readLowBalance(const QString& appDir)
{
    return integerSetting(IniFile(configIniPath(appDir)), kOther, QStringLiteral("LowBalance"));
}

SettingsReport applySettings(AppContext& context)
{
    const IniFile ini(configIniPath(context.AppDir));
    SettingsReport report;
    report.readError = ini.readError();
    // Leaves before the first assignment, so the context keeps the values it had.
    if (!report.readError.isEmpty())
        return report;
    applyEndpointOverrides(context, ini);
    applyErpTimeouts(context, ini);
    applyErpEncryption(context, ini);
    applyServerAliases(context, ini);
    applyDispatchPace(context, ini);
    report.problems = checkSettings(ini);
    return report;
}

void applyEndpointOverrides(AppContext& context)
{
    applyEndpointOverrides(context, IniFile(configIniPath(context.AppDir)));
}

void applyErpTimeouts(AppContext& context)
{
    applyErpTimeouts(context, IniFile(configIniPath(context.AppDir)));
}

void applyErpEncryption(AppContext& context)
{
    applyErpEncryption(context, IniFile(configIniPath(context.AppDir)));
}

void applyServerAliases(AppContext& context)
{
    applyServerAliases(context, IniFile(configIniPath(context.AppDir)));
}

void applyDispatchPace(AppContext& context)
{
    applyDispatchPace(context, IniFile(configIniPath(context.AppDir)));
}

} // namespace muhe
