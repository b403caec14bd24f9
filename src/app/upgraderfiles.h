#pragma once

#include <QString>

namespace muhe {

// The template of a download's temporary file beside the upgrader: the upgrader's name, six
// letters or digits in place of XXXXXX, and ".part".
QString upgraderPartTemplate(const QString& upgraderPath);
inline constexpr int kUpgraderPartSuffixLength = 5; // ".part"

// Removes a leftover upgrader and the temporary files of downloads that a process ended before
// they finished, files of exactly those names and nothing else. Failures are ignored: the next
// download replaces the upgrader, and a temporary file left is only space.
void removeUpgraderLeftovers(const QString& upgraderPath);

} // namespace muhe
