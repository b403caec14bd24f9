#pragma once

#include <QString>

#include <cstdio>

namespace muhe {

// Writes `text` and a line feed to `stream` as UTF-8, its control characters made visible (a
// driver's or a server's words may hold any), and flushes: the commands' output and the
// service's messages on standard error.
void printLine(std::FILE* stream, const QString& text);

} // namespace muhe
