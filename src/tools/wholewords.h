#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace muhe {

// A letter, a digit or "_": what a whole-word search does not cut into.
bool isWordCharacter(QChar c);

// For each of `words`, where in `text` it first occurs as a whole word, or -1: an occurrence
// counts where, on either side, the text's next character or the word's own edge character is not
// a word character (or the text ends there), and occurrences may overlap. An empty word is never
// found. One pass over the text for all the words together, so that notes with many different
// keyword lines take no longer than notes with one.
QList<qsizetype> firstWholeWordOccurrences(const QString& text, const QStringList& words);

} // namespace muhe
