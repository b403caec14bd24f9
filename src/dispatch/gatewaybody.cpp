/*
 * Builds the JSON body of a gateway call by streaming members straight into a buffer, without a
 * document in between. The order of the calls is therefore the order of the members in the body.
 */
#include "dispatch/gatewaybody.h"

#include <rapidjson/encodings.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <stdexcept>

namespace muhe {

namespace {

// UTF-8 in, ASCII out: the writer turns everything above 127 into \u escapes.
using BodyWriter = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::ASCII<>>;

void writeMember(BodyWriter& writer, const char* name, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    writer.Key(name);
    // Passing the length keeps an embedded NUL from ending the text early. The writer returns
    // false for text it cannot transcode, and throwing then keeps a half-written body from being
    // returned.
    if (!writer.String(utf8.constData(), static_cast<rapidjson::SizeType>(utf8.size())))
        throw std::runtime_error("request body: text not encodable");
}

} // namespace

QByteArray gatewayRequestBody(GatewayAction action, const QString& account, const QString& password,
                              const QString& mobile, const QString& content, const QString& extno)
{
    rapidjson::StringBuffer buffer;
    BodyWriter writer(buffer);
    const bool send = action == GatewayAction::Send;
    writer.StartObject();
    writeMember(writer, "action", send ? QStringLiteral("send") : QStringLiteral("balance"));
    writeMember(writer, "account", account);
    writeMember(writer, "password", password);
    if (send) {
        writeMember(writer, "mobile", mobile);
        writeMember(writer, "content", content);
        writeMember(writer, "extno", extno);
    }
    writer.EndObject();
    // The bytes are copied, as the buffer ends with this function.
    return QByteArray(buffer.GetString(), static_cast<qsizetype>(buffer.GetSize()));
}

} // namespace muhe
