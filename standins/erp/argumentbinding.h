#pragma once

#include "rpcrequest.h"
#include "schema.h"
#include "sqlerror.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace muhe::standin {

// The arguments of one call matched to a procedure's declared parameters.
struct BoundArguments {
    QList<int> argumentOf;  // per declared parameter: the index of its argument, -1 when left to its default
    QList<QVariant> values; // per declared parameter, converted to its type
};

// Matches arguments to parameters as SQL Server does: by position until the first named one, then
// by name (without regard to case); an error as SQL Server raises it for a wrong argument list.
std::optional<SqlError> bindArguments(const QString& procedure, const QList<ProcedureParameter>& declared,
                                      const QList<RpcParameter>& arguments, BoundArguments& bound);

} // namespace muhe::standin
