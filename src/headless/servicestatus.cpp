/*
 * Converts a ServiceStatus to JSON and back, and moves it to and from the status file of an
 * application folder. Writing replaces the file in one step; reading is lenient, so a missing or
 * wrongly typed member becomes empty or 0 and does not make the whole file invalid. The member
 * names stand once in the writing and once in the reading functions: a name changed on one side
 * only reads back as its default without any error.
 */
#include "headless/servicestatus.h"

#include "app/outsidejson.h"
#include "platform/smallfile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <limits>

namespace muhe {

namespace {

// More account sets than any ERP has; the rest of a longer list is not shown.
constexpr rapidjson::SizeType kMaxAccounts = 100000;

// An event that never happened is written with four empty strings, not left out, and event() reads
// it back as one whose isEmpty() is true.
QJsonObject eventJson(const ServiceStatus::Event& event)
{
    return QJsonObject{{QStringLiteral("time"), event.time},
                       {QStringLiteral("account"), event.account},
                       {QStringLiteral("mobile"), event.mobile},
                       {QStringLiteral("reason"), event.reason}};
}

// `object` must be a JSON object, since FindMember asserts that; the callers check IsObject()
// first. The pointer leads into the document and lives no longer than it.
const rapidjson::Value* member(const rapidjson::Value& object, const char* name)
{
    const auto found = object.FindMember(name);
    return found == object.MemberEnd() ? nullptr : &found->value;
}

QString text(const rapidjson::Value& object, const char* name)
{
    const rapidjson::Value* value = member(object, name);
    if (!value || !value->IsString())
        return QString();
    // The length is passed along so that a NUL character inside the string does not cut it short.
    return QString::fromUtf8(value->GetString(), static_cast<qsizetype>(value->GetStringLength()));
}

// Numbers are kept as their text by the reader.
qint64 number(const rapidjson::Value& object, const char* name)
{
    bool ok = false;
    // Text that is not wholly a number counts as 0: "12" gives 12, "12x" and a missing member give
    // 0.
    const qint64 value = text(object, name).toLongLong(&ok);
    return ok ? value : 0;
}

int count(const rapidjson::Value& object, const char* name)
{
    const qint64 value = number(object, name);
    // Out of range becomes 0 and does not wrap: -1 and 3000000000 both give 0.
    return value < 0 || value > std::numeric_limits<int>::max() ? 0 : static_cast<int>(value);
}

ServiceStatus::Event event(const rapidjson::Value& object, const char* name)
{
    const rapidjson::Value* value = member(object, name);
    if (!value || !value->IsObject())
        return {};
    return {text(*value, "time"), text(*value, "account"), text(*value, "mobile"), text(*value, "reason")};
}

} // namespace

QString serviceStatusPath(const QString& appDir)
{
    return appDir + QStringLiteral("/service-status.json");
}

// QJsonObject keeps its keys sorted, so equal statuses give equal bytes. ServiceStatusKeeper
// relies on that when it compares the content with what it wrote last.
QByteArray serviceStatusJson(const ServiceStatus& status)
{
    QJsonArray accounts;
    for (const ServiceStatus::Account& account : status.accounts)
        accounts.append(QJsonObject{{QStringLiteral("id"), account.id},
                                    {QStringLiteral("name"), account.name},
                                    {QStringLiteral("sent"), account.sent},
                                    {QStringLiteral("failed"), account.failed}});
    const QJsonObject object{
        {QStringLiteral("pid"), status.pid},
        {QStringLiteral("state"), status.state},
        {QStringLiteral("since"), status.since},
        {QStringLiteral("updated"), status.updated},
        {QStringLiteral("status"), status.statusLine},
        {QStringLiteral("balance"), status.balance},
        {QStringLiteral("unreachable"), QJsonArray::fromStringList(status.unreachable)},
        {QStringLiteral("day"), status.day},
        {QStringLiteral("accounts"), accounts},
        {QStringLiteral("lastSuccess"), eventJson(status.lastSuccess)},
        {QStringLiteral("lastFailure"), eventJson(status.lastFailure)},
        {QStringLiteral("startFailures"), status.startFailures},
        {QStringLiteral("lastStartFailure"), eventJson(status.lastStartFailure)},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

std::optional<ServiceStatus> parseServiceStatus(const QByteArray& bytes)
{
    rapidjson::Document document;
    // Only unreadable JSON or a root that is no object is refused. The text {} is accepted and
    // gives a status with all its defaults.
    if (!readOutsideJson(bytes, document, 3) || !document.IsObject())
        return std::nullopt;
    const rapidjson::Value& root = document;
    ServiceStatus status;
    status.pid = number(root, "pid");
    status.state = text(root, "state");
    status.since = text(root, "since");
    status.updated = text(root, "updated");
    status.statusLine = text(root, "status");
    status.balance = text(root, "balance");
    status.day = text(root, "day");
    if (const rapidjson::Value* list = member(root, "unreachable"); list && list->IsArray()) {
        for (const rapidjson::Value& name : list->GetArray()) {
            if (name.IsString())
                status.unreachable.append(
                    QString::fromUtf8(name.GetString(), static_cast<qsizetype>(name.GetStringLength())));
        }
    }
    if (const rapidjson::Value* list = member(root, "accounts"); list && list->IsArray()) {
        // Entries that are no objects are skipped below but still use up a place within this
        // limit.
        const rapidjson::SizeType n = std::min(list->Size(), kMaxAccounts);
        for (rapidjson::SizeType i = 0; i < n; ++i) {
            const rapidjson::Value& account = (*list)[i];
            if (!account.IsObject())
                continue;
            status.accounts.append({static_cast<int>(number(account, "id")), text(account, "name"),
                                    count(account, "sent"), count(account, "failed")});
        }
    }
    status.lastSuccess = event(root, "lastSuccess");
    status.lastFailure = event(root, "lastFailure");
    status.startFailures = count(root, "startFailures");
    status.lastStartFailure = event(root, "lastStartFailure");
    return status;
}

bool writeServiceStatus(const QString& appDir, const ServiceStatus& status, QString* error)
{
    QSaveFile file(serviceStatusPath(appDir));
    // The chain stops at the first failure. QSaveFile writes to a temporary file and commit()
    // renames it over the old one, so without a commit the earlier status stays as it was. The
    // permissions are set before the content is written, so the text does not lie there under
    // wider ones.
    const bool written =
        file.open(QIODevice::WriteOnly) &&
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup) &&
        file.write(serviceStatusJson(status)) >= 0 && file.commit();
    if (!written && error)
        *error = serviceStatusPath(appDir) + QStringLiteral("：") + file.errorString();
    return written;
}

// Three cases have their own text: no file, a file that cannot be read, and one that is no status.
// `problem` is left alone on success, so the returned optional decides, not the text.
std::optional<ServiceStatus> readServiceStatus(const QString& appDir, QString* problem)
{
    const SmallFileRead file = readSmallFile(serviceStatusPath(appDir));
    if (!file.read()) {
        if (problem)
            *problem = file.status == SmallFileRead::Status::Missing
                           ? QStringLiteral("没有 %1").arg(serviceStatusPath(appDir))
                           : serviceStatusPath(appDir) + QStringLiteral("：") + file.problem;
        return std::nullopt;
    }
    std::optional<ServiceStatus> status = parseServiceStatus(file.bytes);
    if (!status && problem)
        *problem = serviceStatusPath(appDir) + QStringLiteral(" 不是服务状态文件");
    return status;
}

} // namespace muhe
