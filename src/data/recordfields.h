#pragma once

#include <QSqlRecord>
#include <QString>
#include <QVariant>

namespace muhe {

// Columns of a fetched row read as the ERP and DBConfig expect: a missing column is an error,
// NULL reads as the empty text or 0, and a value that is no integer is an error too.
// Errors are DatabaseError.
QVariant field(const QSqlRecord& row, const QString& name);
QString textField(const QSqlRecord& row, const QString& name);
int integerField(const QSqlRecord& row, const QString& name);

} // namespace muhe
