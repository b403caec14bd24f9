#include "tools/versionfile.h"

#include "app/appcontext.h"
#include "app/outsidejson.h"

namespace muhe {

namespace {

// With numbers read as strings, a number's text is exactly as the file wrote it.
std::optional<QString> memberText(const rapidjson::Value& object, const char* name)
{
    const auto found = object.FindMember(name);
    if (found == object.MemberEnd() || !found->value.IsString())
        return std::nullopt;
    // The explicit length keeps text that follows an embedded NUL character.
    return QString::fromUtf8(found->value.GetString(), static_cast<qsizetype>(found->value.GetStringLength()));
}

} // namespace

bool parseStrictInteger(const QString& text, int* value)
{
    qsizetype digitsFrom = 0;
    if (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+')))
        digitsFrom = 1;
    // Refuses an empty text and a lone sign.
    if (text.size() == digitsFrom)
        return false;
    // Checked by hand because toInt() would also accept blanks around the number.
    for (qsizetype i = digitsFrom; i < text.size(); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    // Digits alone can still overflow: "2147483648" fails here and leaves *value untouched.
    if (ok)
        *value = number;
    return ok;
}

VersionReading readVersionFile(QByteArrayView bytes, int updateNo)
{
    VersionReading reading;
    if (!bytes.contains(QByteArrayView("version")))
        return reading;

    rapidjson::Document document;
    if (!readOutsideJson(bytes, document) || !document.IsObject())
        return reading;

    reading.version = memberText(document, "version");
    if (!reading.version)
        return reading;
    reading.title = memberText(document, "title");
    if (!reading.title)
        return reading;
    reading.content = memberText(document, "content");
    if (!reading.content)
        return reading;

    int newest = 0;
    if (!parseStrictInteger(*reading.version, &newest))
        return reading;
    reading.checkResult = newest > updateNo ? UpdateCheck::Newer : UpdateCheck::Current;
    if (document.HasMember("sha256"))
        reading.sha256 = memberText(document, "sha256").value_or(QString());
    return reading;
}

void storeVersionTexts(const VersionReading& reading, AppContext& context)
{
    if (reading.version)
        context.UpdateVersion = *reading.version;
    if (reading.title)
        context.UpdateTitle = *reading.title;
    if (reading.content)
        context.UpdateContent = *reading.content;
}

} // namespace muhe
