/*
 * Sends one line of text to a stream in a single fwrite.
 */
#include "headless/printedline.h"

#include "app/formats.h"

namespace muhe {

void printLine(std::FILE* stream, const QString& text)
{
    // Added after the conversion, the line feed remains a real line break.
    const QByteArray bytes = (visibleControlCharacters(text) + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace muhe
