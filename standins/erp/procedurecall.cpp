/*
 * Looks up one parameter of a recorded call, ignoring case; the index found in `names` picks the
 * entry of `values`.
 */
#include "procedurecall.h"

namespace muhe::standin {

QVariant ProcedureCall::value(const QString& name) const
{
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return values.value(i);
    }
    return {};
}

bool ProcedureCall::has(const QString& name) const
{
    return names.contains(name, Qt::CaseInsensitive);
}

} // namespace muhe::standin
