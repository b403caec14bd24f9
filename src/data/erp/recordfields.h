#pragma once

#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <optional>

namespace muhe {

// Columns of a fetched row read as the ERP and DBConfig expect: a missing column is an error,
// NULL reads as the empty text or 0, and a value that is no integer is an error too, as is a
// value too large to be read (OversizedValue). Errors are DatabaseError.
QVariant field(const QSqlRecord& row, const QString& name);
QString textField(const QSqlRecord& row, const QString& name);
int integerField(const QSqlRecord& row, const QString& name);

// A value read exactly as a 32-bit integer: integer types within range, numeric and decimal
// (as text, QSql::HighPrecision, or as double) and floating point only when integral and within
// range, texts only when they are such a number. None for anything else, NULL included: a value
// that does not fit is never cut or rounded into another.
std::optional<int> exactInteger(const QVariant& value);

// The value as the person reads it, for messages about a value that could not be used: "NULL",
// the number or text as it came (cut at 64 characters), or what made it unreadable.
QString valueText(const QVariant& value);

} // namespace muhe
