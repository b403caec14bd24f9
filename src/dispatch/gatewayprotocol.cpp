#include "dispatch/gatewayprotocol.h"

#include "app/outsidejson.h"

#include <rapidjson/encodings.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <stdexcept>

namespace muhe {

namespace {

// UTF-8 in, ASCII out: the writer turns everything above 127 into \u escapes.
using BodyWriter = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::ASCII<>>;

void writeMember(BodyWriter& writer, const char* name, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    writer.Key(name);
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
    return QByteArray(buffer.GetString(), static_cast<qsizetype>(buffer.GetSize()));
}

namespace {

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

const rapidjson::Value* member(const rapidjson::Value& object, const char* name)
{
    const auto found = object.FindMember(name);
    return found == object.MemberEnd() ? nullptr : &found->value;
}

GatewayVerdict failure(const QString& message, const QString& resultText, const QString& problem = QString())
{
    GatewayVerdict verdict;
    verdict.outcome = GatewayVerdict::Outcome::Failure;
    verdict.stateText = resultText.isEmpty() ? message : message + QLatin1Char('(') + resultText + QLatin1Char(')');
    verdict.countText = unknownText();
    verdict.remark = message;
    verdict.problem = problem;
    return verdict;
}

QString excerpt(const QByteArray& answer)
{
    constexpr qsizetype kShown = 200;
    QString text = QString::fromUtf8(answer.left(kShown));
    for (QChar& c : text) {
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
        succeeded = countText != unknownText();
    }

    QString resultText;
    const rapidjson::Value* list = action == GatewayAction::Send ? member(document, "list") : nullptr;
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

    if (!succeeded)
        return failure(gatewayStatusMessage(status), resultText);
    GatewayVerdict verdict;
    verdict.outcome = GatewayVerdict::Outcome::Success;
    verdict.stateText = QStringLiteral("发送中");
    verdict.countText = countText;
    return verdict;
}

namespace {

struct CodeText {
    const char16_t* code;
    const char16_t* text;
};

constexpr CodeText kStatusTexts[] = {
    {u"0", u"成功"},
    {u"2", u"IP错误"},
    {u"3", u"账号密码错误"},
    {u"5", u"其它错误"},
    {u"6", u"接入点错误（如账户本身开的是CMPP接入）"},
    {u"7", u"账号状态异常（账号已停用）"},
    {u"11", u"系统内部错误，请联系管理员"},
    {u"30", u"action=statis时：endTime<begin或 "
            u"endTime-beginTime>180结束时间不能小于开始时间间隔不能大于180天;action="
            u"select时：date错date大于当天日期date不在过去180天内"},
    {u"31", u"action=templateAdd或action=templateDelete时操作过于频繁，建议每10秒操作一次"},
    {u"32", u"condition错，只能为APMID或MOBILE"},
    {u"33", u"值列表过多，最多只能1000"},
    {u"34", u"请求参数有误"},
    {u"35", u"mobileEencryptionMode=aes时，解析后的正确号码数为0"},
    {u"36", u"未找到模板"},
    {u"37", u"模板状态有误"},
    {u"38", u"模板时间不允许"},
    {u"39", u"不支持此接口"},
    {u"100", u"系统内部错误，请联系管理员"},
};

constexpr CodeText kResultTexts[] = {
    {u"10", u"原发号码错误，即extno错误"},
    {u"15", u"余额不足"},
    {u"100", u"系统内部错误，请联系管理员"},
};

template <std::size_t N> QString lookUp(const CodeText (&table)[N], const QString& code)
{
    for (const CodeText& entry : table) {
        if (code == QStringView(entry.code))
            return QString::fromUtf16(entry.text);
    }
    return unknownText();
}

} // namespace

QString unknownText()
{
    return QStringLiteral("未知");
}

QString gatewayStatusMessage(const QString& status)
{
    return lookUp(kStatusTexts, status);
}

QString gatewayResultMessage(const QString& result)
{
    return lookUp(kResultTexts, result);
}

QString BalanceToCount(const QString& balance)
{
    // QString::toDouble reads the C number format whatever the user's locale, so a gateway's
    // "100000.5" never turns into something else on a machine set up with a comma decimal mark.
    bool ok = false;
    const double credit = balance.toDouble(&ok);
    if (!ok || !std::isfinite(credit))
        return unknownText();
    // Credit is kept in thousandths; one message costs 0.045 of a unit.
    const double count = credit / 1000 / 0.045;
    return QString::number(count, 'g', 15);
}

} // namespace muhe
