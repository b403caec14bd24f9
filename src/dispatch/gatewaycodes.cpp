#include "dispatch/gatewaycodes.h"

#include <cmath>

namespace muhe {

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
