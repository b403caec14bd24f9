#pragma once

#include <QString>

#include <optional>

namespace muhe {

class AppContext;

// What the version file of the update site said.
struct VersionReading {
    int checkResult = 0; // 0 unusable, 1 this build is current, 2 a newer release exists
    // The upgrader's SHA-256 in hex when the file has a member "sha256"; a member that is not
    // text gives an empty text, which no download matches.
    std::optional<QString> sha256;
};

// Reads a version file: only a text that contains "version" is parsed, as a JSON object whose
// "version", "title" and "content" are taken as text (a string's text or a number's text) and
// stored into UpdateVersion, UpdateTitle and UpdateContent in that order, stopping at the first
// one that is missing. The version must be a decimal integer; greater than `updateNo` is newer.
VersionReading readVersionFile(const QString& text, int updateNo, AppContext& context);

// A decimal integer of 32 bits with an optional sign and nothing else: "31", "-2"; not " 31",
// "3.1", "1e2" or "$1F".
bool parseStrictInteger(const QString& text, int* value);

} // namespace muhe
