#pragma once

#include <QString>

namespace muhe {

// `text` with every occurrence of `secret`, and the value of every PWD= keyword of an ODBC
// connection string, replaced by "***": for texts that leave the program (messages, logs, output)
// and may quote what a driver was given.
QString withoutSecret(const QString& text, const QString& secret);

} // namespace muhe
