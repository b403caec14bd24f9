#include "tools/versionfile.h"

#include "app/appcontext.h"

#include <rapidjson/document.h>

#include <optional>

namespace muhe {

namespace {

// With numbers parsed as strings, a number's text is exactly as the file wrote it.
std::optional<QString> memberText(const rapidjson::Value& object, const char* name)
{
    const auto found = object.FindMember(name);
    if (found == object.MemberEnd() || !found->value.IsString())
        return std::nullopt;
    return QString::fromUtf8(found->value.GetString(), static_cast<qsizetype>(found->value.GetStringLength()));
}

} // namespace

bool parseStrictInteger(const QString& text, int* value)
{
    qsizetype digitsFrom = 0;
    if (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+')))
        digitsFrom = 1;
    if (text.size() == digitsFrom)
        return false;
    for (qsizetype i = digitsFrom; i < text.size(); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    if (ok)
        *value = number;
    return ok;
}

VersionReading readVersionFile(const QString& text, int updateNo, AppContext& context)
{
    VersionReading reading;
    if (!text.contains(QLatin1String("version")))
        return reading;

    const QByteArray json = text.toUtf8();
    rapidjson::Document document;
    document.Parse<rapidjson::kParseNumbersAsStringsFlag>(json.constData(), static_cast<size_t>(json.size()));
    if (document.HasParseError() || !document.IsObject())
        return reading;

    const std::optional<QString> version = memberText(document, "version");
    if (!version)
        return reading;
    context.UpdateVersion = *version;
    const std::optional<QString> title = memberText(document, "title");
    if (!title)
        return reading;
    context.UpdateTitle = *title;
    const std::optional<QString> content = memberText(document, "content");
    if (!content)
        return reading;
    context.UpdateContent = *content;

    int newest = 0;
    if (!parseStrictInteger(*version, &newest))
        return reading;
    reading.checkResult = newest > updateNo ? 2 : 1;
    if (document.HasMember("sha256"))
        reading.sha256 = memberText(document, "sha256").value_or(QString());
    return reading;
}

} // namespace muhe
