/*
 * Works out which argument fills which declared parameter, then converts the values to the
 * parameters' types. The matching is complete and checked before the first value is converted, so
 * a wrong argument list is reported ahead of a bad value. An error returns at once, and the
 * caller's result is written only when everything succeeded.
 */
#include "argumentbinding.h"

#include <cmath>

namespace muhe::standin {

namespace {

// An empty optional means the value cannot be converted, while an optional holding a null QVariant
// is a valid SQL NULL; callers must keep the two apart.
std::optional<QVariant> convert(const ProcedureParameter& parameter, const QVariant& value)
{
    if (value.isNull())
        return QVariant();
    if (!parameter.isInt)
        return QVariant(value.typeId() == QMetaType::QByteArray ? QString::fromUtf8(value.toByteArray())
                                                                : value.toString());
    switch (value.typeId()) {
    case QMetaType::LongLong:
        return value;
    case QMetaType::Double:
        // Cuts towards zero: 2.9 becomes 2 and -2.9 becomes -2.
        return QVariant(qlonglong{static_cast<qint64>(std::trunc(value.toDouble()))});
    default: {
        bool ok = false;
        // Text may have blanks around it, so " 42 " gives 42, but "4.5" and an empty text are
        // conversion errors.
        const qlonglong n = value.toString().trimmed().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        return QVariant(n);
    }
    }
}

} // namespace

std::optional<SqlError> bindArguments(const QString& procedure, const QList<ProcedureParameter>& declared,
                                      const QList<RpcParameter>& arguments, BoundArguments& bound)
{
    // With parameters @a, @b (default 5) and @c, the arguments 1 and @C = 'x' give argumentOf {0,
    // -1, 1} and values {1, 5, 'x'}.
    QList<int> argumentOf(declared.size(), -1);
    int position = 0;
    bool named = false;
    for (int k = 0; k < arguments.size(); ++k) {
        const RpcParameter& a = arguments[k];
        int index = -1;
        if (a.name.isEmpty()) {
            if (named)
                return SqlError{
                    119, 1, 16,
                    QStringLiteral("必须传递参数号 %1，并以 '@name = value' 的形式传递后续的参数。一旦使用了 "
                                   "'@name = value' 形式之后，所有后续的参数就必须以 '@name = value' 的形式传递。")
                        .arg(k + 1),
                    QStringLiteral("Must pass parameter number %1 and subsequent parameters as '@name = value'. After "
                                   "the form '@name = value' has been used, all subsequent parameters must be passed "
                                   "in the form '@name = value'.")
                        .arg(k + 1)};
            if (position >= declared.size())
                return SqlError{
                    8144, 2, 16, QStringLiteral("为过程或函数 %1 指定了过多的参数。").arg(procedure),
                    QStringLiteral("Procedure or function %1 has too many arguments specified.").arg(procedure)};
            index = position++;
        } else {
            named = true;
            for (int d = 0; d < declared.size(); ++d) {
                if (declared[d].name.compare(a.name, Qt::CaseInsensitive) == 0)
                    index = d;
            }
            if (index < 0)
                return SqlError{8145, 2, 16, QStringLiteral("%1 不是过程 %2 的参数。").arg(a.name, procedure),
                                QStringLiteral("%1 is not a parameter for procedure %2.").arg(a.name, procedure)};
            // Only a named argument can hit a filled parameter, whether a position or an earlier
            // name filled it; positions move on by one each time and end at the first name.
            if (argumentOf[index] >= 0)
                return SqlError{
                    8143, 1, 16, QStringLiteral("为参数 '%1' 提供了多个值。").arg(declared[index].name),
                    QStringLiteral("Parameter '%1' was supplied multiple times.").arg(declared[index].name)};
        }
        argumentOf[index] = k;
    }
    for (int d = 0; d < declared.size(); ++d) {
        if (argumentOf[d] < 0 && !declared[d].optional)
            return SqlError{
                201, 4, 16,
                QStringLiteral("过程或函数 '%1' 需要参数 '%2'，但未提供该参数。").arg(procedure, declared[d].name),
                QStringLiteral("Procedure or function '%1' expects parameter '%2', which was not supplied.")
                    .arg(procedure, declared[d].name)};
    }

    QList<QVariant> values;
    for (int d = 0; d < declared.size(); ++d) {
        if (argumentOf[d] < 0) {
            // A default is taken as declared, without going through convert().
            values.append(declared[d].defaultValue);
            continue;
        }
        const auto value = convert(declared[d], arguments[argumentOf[d]].value);
        if (!value)
            return SqlError{8114, 1, 16, QStringLiteral("从数据类型 nvarchar 转换为 int 时出错。"),
                            QStringLiteral("Error converting data type nvarchar to int.")};
        values.append(*value);
    }
    bound = {argumentOf, values};
    return std::nullopt;
}

} // namespace muhe::standin
