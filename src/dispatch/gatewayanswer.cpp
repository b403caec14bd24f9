/*
 * Turns the raw body of a gateway answer into a verdict that GatewayClient::publish can act on
 * without knowing JSON. The checks run from the outside in: empty body, JSON object, status,
 * balance, then for a send the list, and the first one that fails settles the verdict. Codes are
 * compared as text, so each value first passes through valueText. The functions share no state.
 */
#include "dispatch/gatewayanswer.h"

#include "app/outsidejson.h"
#include "dispatch/gatewaycodes.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace muhe {

namespace {

// Strings come back without their quotes while other values are written out as JSON, so "0" and 0
// both give the text 0 and compare alike.
QString valueText(const rapidjson::Value& value)
{
    if (value.IsString())
        return QString::fromUtf8(value.GetString(), static_cast<qsizetype>(value.GetStringLength()));
    if (value.IsTrue())
        return QStringLiteral("true");
    if (value.IsFalse())
        return QStringLiteral("false");
    if (value.IsNull())
        return QStringLiteral("null");
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return QString::fromUtf8(buffer.GetString(), static_cast<qsizetype>(buffer.GetSize()));
}

// Returns null for an absent name. The value must be an object, which callers check first, and the
// pointer lives only as long as the document.
const rapidjson::Value* member(const rapidjson::Value& object, const char* name)
{
    const auto found = object.FindMember(name);
    return found == object.MemberEnd() ? nullptr : &found->value;
}

GatewayVerdict failure(const QString& message, const QString& resultText, const QString& problem = QString())
{
    GatewayVerdict verdict;
    verdict.outcome = GatewayVerdict::Outcome::Failure;
    // With message M and result text R the state reads M(R); without a result text it is M alone.
    // The remark stays M in both cases.
    verdict.stateText = resultText.isEmpty() ? message : message + QLatin1Char('(') + resultText + QLatin1Char(')');
    verdict.countText = unknownText();
    verdict.remark = message;
    verdict.problem = problem;
    return verdict;
}

QString excerpt(const QByteArray& answer)
{
    constexpr qsizetype kShown = 200;
    // The cut counts bytes, so it may split a multi-byte character, which fromUtf8 then decodes as
    // a replacement character.
    QString text = QString::fromUtf8(answer.left(kShown));
    for (QChar& c : text) {
        // Line breaks and other control characters become spaces, which keeps the excerpt on one
        // line of the log.
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    }
    return text + (answer.size() > kShown ? QStringLiteral("...") : QString());
}

} // namespace

GatewayVerdict noAnswerVerdict()
{
    GatewayVerdict verdict;
    verdict.outcome = GatewayVerdict::Outcome::NoAnswer;
    verdict.stateText = QStringLiteral("异常");
    verdict.countText = unknownText();
    verdict.remark = QStringLiteral("异常");
    return verdict;
}

GatewayVerdict malformedVerdict(const QString& problem)
{
    // The state and count texts stay empty here, so a caller must not publish them for this
    // outcome.
    GatewayVerdict verdict;
    verdict.outcome = GatewayVerdict::Outcome::Malformed;
    verdict.remark = QStringLiteral("异常");
    verdict.problem = problem;
    return verdict;
}

GatewayVerdict interpretGatewayAnswer(GatewayAction action, const QByteArray& answer)
{
    if (answer.isEmpty()) {
        GatewayVerdict verdict = noAnswerVerdict();
        verdict.problem = QStringLiteral("短信网关应答为空");
        return verdict;
    }

    rapidjson::Document document;
    if (!readOutsideJson(answer, document) || !document.IsObject())
        return failure(unknownText(), QString(), QStringLiteral("短信网关应答不是JSON对象：") + excerpt(answer));

    // A missing status stays null, which no code of the table matches.
    QString status;
    if (const rapidjson::Value* value = member(document, "status"))
        status = valueText(*value);
    if (status != QLatin1String("0"))
        return failure(gatewayStatusMessage(status), QString());

    QString countText;
    bool succeeded = false;
    if (const rapidjson::Value* value = member(document, "balance")) {
        countText = BalanceToCount(valueText(*value));
        // BalanceToCount reports a balance it cannot convert as unknownText, hence the comparison.
        succeeded = countText != unknownText();
    }

    QString resultText;
    const rapidjson::Value* list = action == GatewayAction::Send ? member(document, "list") : nullptr;
    // Each object element overwrites the decision. With a valid balance and the results 0 then 7,
    // succeeded goes true, true, false and the call fails with the message for 7. An empty list,
    // or one without objects, leaves the balance's decision standing.
    if (list && list->IsArray()) {
        // One number per call, so the last element is that number's fate. It decides even when
        // the balance converts: a message refused for want of credit must not count as sent.
        for (const rapidjson::Value& element : list->GetArray()) {
            if (!element.IsObject())
                continue;
            const rapidjson::Value* result = member(element, "result");
            if (!result)
                return malformedVerdict(QStringLiteral("短信网关应答的list元素缺少result：") + excerpt(answer));
            const QString code = valueText(*result);
            succeeded = code == QLatin1String("0");
            resultText = succeeded ? QString() : gatewayResultMessage(code);
        }
    }

    // The status is "0" here, so its message alone would not tell why a send was refused; the
    // result text adds that.
    if (!succeeded)
        return failure(gatewayStatusMessage(status), resultText);
    GatewayVerdict verdict;
    verdict.outcome = GatewayVerdict::Outcome::Success;
    verdict.stateText = QStringLiteral("发送中");
    verdict.countText = countText;
    return verdict;
}

} // namespace muhe
