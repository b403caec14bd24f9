#include "mysmsprocedure.h"

#include "sqlitedb.h"
#include "sqlitestatement.h"

#include <sqlite3.h>

#include <cmath>

namespace muhe::standin {

namespace {

const QString& procedureName()
{
    static const QString name = QString::fromLatin1(schema::kProcedureName);
    return name;
}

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
        return QVariant(qlonglong{static_cast<qint64>(std::trunc(value.toDouble()))});
    default: {
        bool ok = false;
        const qlonglong n = value.toString().trimmed().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        return QVariant(n);
    }
    }
}

} // namespace

MySmsProcedure::MySmsProcedure(const QList<ProcedureParameter>& declared)
    : m_declared(declared)
{}

std::optional<SqlError> MySmsProcedure::bind(const QList<RpcParameter>& arguments)
{
    QList<int> argumentOf(m_declared.size(), -1);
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
                        .arg(k + 1)};
            if (position >= m_declared.size())
                return SqlError{8144, 2, 16, QStringLiteral("为过程或函数 %1 指定了过多的参数。").arg(procedureName())};
            index = position++;
        } else {
            named = true;
            for (int d = 0; d < m_declared.size(); ++d) {
                if (m_declared[d].name.compare(a.name, Qt::CaseInsensitive) == 0)
                    index = d;
            }
            if (index < 0)
                return SqlError{8145, 2, 16, QStringLiteral("%1 不是过程 %2 的参数。").arg(a.name, procedureName())};
            if (argumentOf[index] >= 0)
                return SqlError{8143, 1, 16, QStringLiteral("为参数 '%1' 提供了多个值。").arg(m_declared[index].name)};
        }
        argumentOf[index] = k;
    }
    for (int d = 0; d < m_declared.size(); ++d) {
        if (argumentOf[d] < 0)
            return SqlError{201, 4, 16,
                            QStringLiteral("过程或函数 '%1' 需要参数 '%2'，但未提供该参数。")
                                .arg(procedureName(), m_declared[d].name)};
    }

    m_values.clear();
    for (int d = 0; d < m_declared.size(); ++d) {
        const auto value = convert(m_declared[d], arguments[argumentOf[d]].value);
        if (!value)
            return SqlError{8114, 1, 16, QStringLiteral("从数据类型 nvarchar 转换为 int 时出错。")};
        m_values.append(*value);
    }

    // The log keeps the arguments in the order sent, under their declared names.
    m_call = {};
    m_outputs.clear();
    for (int k = 0; k < arguments.size(); ++k) {
        const int d = static_cast<int>(argumentOf.indexOf(k));
        m_call.names.append(m_declared[d].name);
        m_call.values.append(m_values[d]);
        if (arguments[k].output && m_declared[d].output)
            m_outputs.append({k, m_declared[d].name, m_declared[d].maxCharacters, m_values[d]});
    }
    return std::nullopt;
}

QVariant MySmsProcedure::argument(const QString& name) const
{
    for (int d = 0; d < m_declared.size(); ++d) {
        if (m_declared[d].name.compare(name, Qt::CaseInsensitive) == 0)
            return m_values[d];
    }
    return {};
}

std::optional<SqlError> MySmsProcedure::execute(SqliteDb& db)
{
    const qlonglong flag = argument(QStringLiteral("@iFlag")).toLongLong();
    QString update;
    if (flag == 1)
        update = QStringLiteral("update oa_sms set billstate = 1 where smsid = ?1");
    else if (flag == 2)
        update = QStringLiteral("update oa_sms set sendtimes = sendtimes + 1 where smsid = ?1");
    else if (flag == 3)
        update = QStringLiteral("update oa_sms set sendtimes = sendtimes + 1, billstate = 2 where smsid = ?1");
    if (!update.isEmpty()) {
        SqliteStatement statement;
        if (!statement.prepare(db.handle(), update))
            return SqlError::fromSqlite(db.handle());
        statement.bind(1, argument(QStringLiteral("@iTbid")));
        if (statement.step() != SQLITE_DONE)
            return SqlError::fromSqlite(db.handle());
    }
    for (Output& output : m_outputs) {
        if (output.name.compare(u"@strMsg", Qt::CaseInsensitive) == 0)
            output.value = QStringLiteral("成功");
    }
    return std::nullopt;
}

} // namespace muhe::standin
