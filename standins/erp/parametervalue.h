#pragma once

#include <QString>
#include <QVariant>

namespace muhe::standin {

class TdsReader;

// Reads a parameter's TYPE_INFO and its value, converted for SQLite: integers as qlonglong,
// floating and decimal numbers as double (whole decimals as qlonglong), texts, dates and GUIDs as
// QString, binaries as QByteArray, NULL as a null QVariant. False with `error` set for a type
// this server does not take or for malformed data.
bool readParameterValue(TdsReader& reader, QVariant& value, QString* error);

} // namespace muhe::standin
