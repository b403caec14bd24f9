/*
 * Holds one table of the known settings and answers from it both what a value reads as and what to
 * tell the user about it. checkSettings() runs the file's entries through the table and words the
 * problems, settingValueTaken() tests a single value, and integerSetting() reads a number or its
 * default. Because all three use the same rows, a warning and the value in force come from the
 * same limits.
 */
#include "data/config/settingsrules.h"

#include "app/serveraddress.h"
#include "data/config/inifile.h"
#include "data/config/localconfig.h"
#include "data/sqlserver/servername.h"

#include <QUrl>

#include <climits>

namespace muhe {

namespace {

enum class Takes {
    Integer,     // within `minimum` and `maximum`; empty reads as the default
    Choice,      // one of `choices`, without regard to case; empty reads as the default
    WebAddress,  // http:// or https:// with a host
    HostAndPort, // a host name or address, ":port" optional
    Text,        // anything
    SqlServer,   // host, host,port or host\instance, as the database dialog's 服务器 takes
};

// `minimum` and `maximum` matter to Integer alone; the zeros in rows of other kinds only fill the
// places before the later fields. A minimum of INT_MIN also makes whatItTakes() say "any integer".
struct Rule {
    const char16_t* section;
    const char16_t* key; // u"*": every key of the section
    Takes takes;
    int minimum = INT_MIN;
    int maximum = INT_MAX;
    int fallback = 0;                    // what an Integer reads as when missing or not taken
    const char16_t* choices = nullptr;   // Choice: separated by '|'
    const char16_t* otherwise = nullptr; // what applies to a value not taken; Integer: the default
};

// Our sections and keys. Integers' defaults are the programs' defaults: the readers take them
// from here (integerSetting).
const Rule kRules[] = {
    {u"Other", u"MoreSoft", Takes::Integer, INT_MIN, INT_MAX, 0, nullptr, u"按 0 处理（只允许一个实例）"},
    {u"Other", u"Soft_ID", Takes::Integer, INT_MIN, INT_MAX, -1, nullptr, u"按未选产品处理"},
    {u"Other", u"ListRows", Takes::Integer, 1, INT_MAX, kDefaultListRows},
    {u"Other", u"KeepLogDays", Takes::Integer, 0, INT_MAX, 0, nullptr, u"用默认值 0（全部保留）"},
    {u"Other", u"LowBalance", Takes::Integer, 0, INT_MAX, 0, nullptr, u"用默认值 0（不提醒）"},
    {u"Endpoints", u"Gateway", Takes::WebAddress, 0, 0, 0, nullptr, u"短信网关将无法调用"},
    {u"Endpoints", u"Site", Takes::WebAddress, 0, 0, 0, nullptr, u"在线升级将无法进行"},
    {u"Endpoints", u"TimeServer", Takes::HostAndPort, 0, 0, 0, nullptr, u"刷新电脑时间将无法进行"},
    {u"Erp", u"LoginTimeout", Takes::Integer, 1, INT_MAX, 15},
    {u"Erp", u"QueryTimeout", Takes::Integer, 1, INT_MAX, 30},
    {u"Erp", u"Encrypt", Takes::Choice, 0, 0, 0, u"off|request|require", u"按 require 处理"},
    {u"Erp", u"TrustedCertificate", Takes::Text},
    {u"Dispatch", u"RowsPerVisit", Takes::Integer, 1, INT_MAX, 1},
    {u"Dispatch", u"MaxRate", Takes::Integer, 0, INT_MAX, 0, nullptr, u"用默认值 0（不限）"},
    {u"Dispatch", u"InFlight", Takes::Integer, 1, 256, 16},
    {u"ServerAliases", u"*", Takes::SqlServer, 0, 0, 0, nullptr, u"不使用这个别名"},
};

QString text(const char16_t* value)
{
    return QString::fromUtf16(value);
}

bool sameName(const char16_t* name, const QString& written)
{
    return written.compare(text(name), Qt::CaseInsensitive) == 0;
}

bool knownSection(const QString& section)
{
    for (const Rule& rule : kRules) {
        if (sameName(rule.section, section))
            return true;
    }
    return false;
}

// The first matching row wins, so a row for a single key must stand above a "*" row of the same
// section. The pointer leads into the static table; null means an unknown name.
const Rule* ruleFor(const QString& section, const QString& key)
{
    for (const Rule& rule : kRules) {
        if (sameName(rule.section, section) && (text(rule.key) == QLatin1String("*") || sameName(rule.key, key)))
            return &rule;
    }
    return nullptr;
}

std::optional<int> takenInteger(const Rule& rule, const QString& value)
{
    const std::optional<int> number = IniFile::parseInteger(value);
    if (!number || *number < rule.minimum || *number > rule.maximum)
        return std::nullopt;
    return number;
}

bool plainHost(const QString& host)
{
    if (host.isEmpty())
        return false;
    for (const QChar c : host) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// An empty Integer or Choice is taken, as it means the default. An empty web address is refused,
// since it has neither scheme nor host.
bool takes(const Rule& rule, const QString& value)
{
    switch (rule.takes) {
    case Takes::Integer:
        return value.isEmpty() || takenInteger(rule, value).has_value();
    case Takes::Choice:
        return value.isEmpty() || text(rule.choices).split(QLatin1Char('|')).contains(value, Qt::CaseInsensitive);
    case Takes::WebAddress: {
        // StrictMode refuses a malformed address instead of repairing it. The host is tested
        // separately because "http:sms" has a good scheme and still names no host.
        const QUrl url(value, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
               !url.host().isEmpty();
    }
    case Takes::HostAndPort: {
        QString host;
        quint16 port = 0;
        return splitHostAndPort(value, 1, &host, &port) && plainHost(host);
    }
    case Takes::Text:
        return true;
    case Takes::SqlServer: {
        // The shape only, read as the connections read it: where the name leads is the business
        // of whoever resolves it.
        const ServerAddress address = ServerAddress::parse(value);
        // Looked for in the raw text, because a part that is written must be good while a part
        // left out is not asked for: "ERPSRV" needs only its host, "ERPSRV,1433" a valid port too.
        const bool instanceWritten = value.contains(QLatin1Char('\\'));
        const bool portWritten = value.contains(QLatin1Char(','));
        return plainHost(address.host) && (!instanceWritten || plainHost(address.instance)) &&
               (!portWritten || parsePort(address.port));
    }
    }
    return false;
}

// The open ranges are tested first: MoreSoft gives "整数", ListRows "1 及以上的整数", InFlight "1 到 256
// 的整数".
QString whatItTakes(const Rule& rule)
{
    switch (rule.takes) {
    case Takes::Integer:
        if (rule.minimum == INT_MIN)
            return QStringLiteral("整数");
        if (rule.maximum == INT_MAX)
            return QStringLiteral("%1 及以上的整数").arg(rule.minimum);
        return QStringLiteral("%1 到 %2 的整数").arg(rule.minimum).arg(rule.maximum);
    case Takes::Choice: {
        QStringList choices = text(rule.choices).split(QLatin1Char('|'));
        const QString last = choices.takeLast();
        return choices.join(QStringLiteral("、")) + QStringLiteral(" 或 ") + last;
    }
    case Takes::WebAddress:
        return QStringLiteral("http:// 或 https:// 开头的网址");
    case Takes::HostAndPort:
        return QStringLiteral("主机名或 IP 地址，可带 :端口");
    case Takes::Text:
        break;
    case Takes::SqlServer:
        return QStringLiteral("主机、主机,端口 或 主机\\实例名");
    }
    return QStringLiteral("任意文字");
}

// A row's own text wins and may name the default in words, as KeepLogDays does with 0, so such a
// text must change together with the row's `fallback`.
QString whatApplies(const Rule& rule)
{
    if (rule.otherwise)
        return text(rule.otherwise);
    return QStringLiteral("用默认值 %1").arg(rule.fallback);
}

QString where(const IniFile::Entry& entry)
{
    return QStringLiteral("（第 %1 行）").arg(entry.line);
}

} // namespace

QList<SettingProblem> checkSettings(const IniFile& ini)
{
    using Kind = SettingProblem::Kind;
    QList<SettingProblem> problems;
    for (const IniFile::Entry& entry : ini.entries()) {
        // Tested before `read`, since entries() marks these keys as not read and they would be
        // passed over in silence. The section is null, not merely empty, until the first header.
        if (!entry.key.isEmpty() && entry.section.isNull()) {
            problems.append({Kind::Unknown, QStringLiteral("%1%2不在任何段中，不起作用").arg(entry.key, where(entry))});
            continue;
        }
        // Repeated sections and keys have no effect, so their values are not judged.
        if (!entry.read)
            continue;
        if (entry.key.isEmpty()) {
            if (!knownSection(entry.section))
                problems.append(
                    {Kind::Unknown,
                     QStringLiteral("[%1]%2不是本程序的段，其中的设置不起作用").arg(entry.section, where(entry))});
            continue;
        }
        if (!knownSection(entry.section))
            continue; // said once, for the section
        const Rule* rule = ruleFor(entry.section, entry.key);
        if (!rule) {
            problems.append(
                {Kind::Unknown,
                 QStringLiteral("[%1] %2%3不是本程序的键，不起作用").arg(entry.section, entry.key, where(entry))});
            continue;
        }
        if (!takes(*rule, entry.value))
            problems.append({Kind::Invalid, QStringLiteral("[%1] %2=%3%4：可取 %5；%6")
                                                .arg(entry.section, entry.key, entry.value, where(entry),
                                                     whatItTakes(*rule), whatApplies(*rule))});
    }
    return problems;
}

// A key without a rule counts as taken, since there is nothing to measure it by; checkSettings()
// is what reports unknown names.
bool settingValueTaken(const QString& section, const QString& key, const QString& value)
{
    const Rule* rule = ruleFor(section, key);
    return !rule || takes(*rule, value);
}

int integerSetting(const IniFile& ini, const QString& section, const QString& key)
{
    const Rule* rule = ruleFor(section, key);
    // Every integer read this way needs a row in the table. Q_ASSERT is gone from release builds,
    // where the next test covers a missing row with a default of 0.
    Q_ASSERT(rule && rule->takes == Takes::Integer);
    if (!rule)
        return ini.readInteger(section, key, 0);
    // Missing, empty, unreadable as a number and out of range all end in the row's default:
    // MaxRate=-5 lies below 0 and gives 0.
    return takenInteger(*rule, ini.readString(section, key)).value_or(rule->fallback);
}

} // namespace muhe
