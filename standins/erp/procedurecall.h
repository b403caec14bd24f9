#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace muhe::standin {

// One call of a stand-in procedure as it arrived: the parameters sent, in the order sent, by their
// declared names ("@iFlag"), with their values (qlonglong for int parameters, QString for texts,
// null for NULL).
struct ProcedureCall {
    QStringList names;
    QVariantList values;

    // Names compare without regard to case, as T-SQL's do. Null when the parameter was not sent.
    QVariant value(const QString& name) const;
    bool has(const QString& name) const;
};

} // namespace muhe::standin
