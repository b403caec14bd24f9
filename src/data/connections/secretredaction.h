#pragma once

#include <QString>

namespace muhe {

// `text` with its secrets replaced by "***", for texts that leave the program (messages, logs,
// output) and may quote what a driver was given: the value of every PWD= or Password= keyword of a
// connection string, and `secret` where the text quotes it, enclosed in quotes or brackets as a
// whole. Elsewhere the text stays as it is: a password that is also a word or a number of the
// message (a one-letter one, say) is not made visible by masking that word.
QString withoutSecret(const QString& text, const QString& secret);

} // namespace muhe
