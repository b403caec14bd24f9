/*
 * Carries out the message-status procedure in C++ instead of SQL. bind() must succeed first: it
 * fills the converted values, the call for the log and the list of wanted outputs. execute() then
 * reads the values by name, updates oa_sms and fills in the outputs.
 */
#include "mysmsprocedure.h"

#include "argumentbinding.h"
#include "sqlitedb.h"
#include "sqlitestatement.h"

#include <sqlite3.h>

namespace muhe::standin {

namespace {

// Built once and returned by reference.
const QString& procedureName()
{
    static const QString name = QString::fromLatin1(schema::kProcedureName);
    return name;
}

} // namespace

MySmsProcedure::MySmsProcedure(const QList<ProcedureParameter>& declared)
    : m_declared(declared)
{}

std::optional<SqlError> MySmsProcedure::bind(const QList<RpcParameter>& arguments)
{
    BoundArguments bound;
    if (auto error = bindArguments(procedureName(), m_declared, arguments, bound))
        return error;
    const QList<int>& argumentOf = bound.argumentOf;
    m_values = bound.values;

    // The log keeps the arguments in the order sent, under their declared names.
    m_call = {};
    m_outputs.clear();
    for (int k = 0; k < arguments.size(); ++k) {
        // Turns the mapping round, from argument to declared parameter. If the second parameter is
        // sent first, argumentOf is {1, 0}, so k = 0 gives d = 1.
        const int d = static_cast<int>(argumentOf.indexOf(k));
        m_call.names.append(m_declared[d].name);
        m_call.values.append(m_values[d]);
        // A value goes back only if both the caller and the declaration mark it as output.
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
    // Other flags, and a missing one, which reads as 0, change no row but still report success.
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
        // An smsid that matches no row also ends in SQLITE_DONE.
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
