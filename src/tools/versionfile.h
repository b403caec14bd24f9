#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace muhe {

class AppContext;

// What a check of the update site found (the update dialog's CheckResult, with its numbers).
enum class UpdateCheck {
    Failed = 0,  // the request failed, or the version file was unusable
    Current = 1, // this build is the newest release
    Newer = 2,   // a newer release exists
};

// What the version file of the update site said.
struct VersionReading {
    UpdateCheck checkResult = UpdateCheck::Failed;
    // "version", "title" and "content" as text (a string's text or a number's text), read in this
    // order up to the first one that is missing.
    std::optional<QString> version;
    std::optional<QString> title;
    std::optional<QString> content;
    // The upgrader's SHA-256 in hex when the file has a member "sha256"; a member that is not
    // text gives an empty text, which no download matches.
    std::optional<QString> sha256;
};

// Reads a version file from its bytes alone: only a file that contains "version" is parsed, as
// a JSON object (UTF-8) whose "version" must be a decimal integer; greater than `updateNo` is
// newer.
VersionReading readVersionFile(QByteArrayView bytes, int updateNo);

// Stores what was read into UpdateVersion, UpdateTitle and UpdateContent; a text the file did not
// give leaves its field as it was.
void storeVersionTexts(const VersionReading& reading, AppContext& context);

// A decimal integer of 32 bits with an optional sign and nothing else: "31", "-2"; not " 31",
// "3.1", "1e2" or "$1F".
bool parseStrictInteger(const QString& text, int* value);

} // namespace muhe
