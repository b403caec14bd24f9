/*
 * Converts between QString and GBK bytes by way of iconv, with UTF-16LE as the Unicode side. Both
 * directions share one loop that grows its output as needed and, where iconv stops at input it
 * cannot convert, asks the caller's function for a replacement and the number of bytes to pass
 * over. Bad input therefore costs single characters, not the whole text.
 */
#include "codepage936.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <utility>

namespace muhe::standin {

namespace {

// One conversion with iconv; `onInvalid` decides what an unconvertible input sequence becomes
// and how many input bytes it takes.
template <typename OnInvalid>
QByteArray convert(const char* to, const char* from, const QByteArray& input, OnInvalid onInvalid)
{
    iconv_t cd = iconv_open(to, from);
    // iconv_open() reports failure as -1, not as null; the result is then empty.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    QByteArray output;
    output.resize(input.size() * 2 + 16);
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    char* out = output.data();
    size_t outLeft = static_cast<size_t>(output.size());
    // iconv() advances the pointers and counts itself, so after an error the next round resumes
    // where it stopped.
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            // resize() may move the buffer, so the write position is kept as an offset and the
            // pointer is made anew.
            const qsizetype used = out - output.data();
            output.resize(output.size() * 2);
            out = output.data() + used;
            outLeft = static_cast<size_t>(output.size() - used);
            continue;
        }
        // EILSEQ or EINVAL: an unconvertible or incomplete sequence.
        const auto [replacement, skip] = onInvalid(in, inLeft);
        if (outLeft < static_cast<size_t>(replacement.size())) {
            const qsizetype used = out - output.data();
            output.resize(output.size() * 2 + replacement.size());
            out = output.data() + used;
            outLeft = static_cast<size_t>(output.size() - used);
        }
        for (const char c : replacement) {
            *out++ = c;
            --outLeft;
        }
        in += skip;
        // The skip must be at least 1, or the loop would not end, and at most inLeft, or the
        // unsigned count would wrap.
        inLeft -= skip;
    }
    iconv_close(cd);
    output.truncate(out - output.data());
    return output;
}

} // namespace

QByteArray toCodePage936(const QString& text)
{
    // QString counts 16-bit units, hence two bytes each. Naming the byte order keeps iconv from
    // dealing in byte order marks.
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return convert("CP936", "UTF-16LE", utf16, [](const char* in, size_t left) {
        // Skip one code point: a surrogate pair is four bytes.
        const auto unit = static_cast<char16_t>(static_cast<uchar>(in[0]) | (static_cast<uchar>(in[1]) << 8));
        // An emoji's surrogate pair is passed over as a whole and gives one '?', not two. A lone
        // surrogate takes two bytes.
        const size_t skip = QChar::isHighSurrogate(unit) && left >= 4 ? 4 : std::min<size_t>(2, left);
        return std::pair{QByteArray("?"), skip};
    });
}

QString fromCodePage936(const QByteArray& bytes)
{
    const QByteArray utf16 = convert("UTF-16LE", "CP936", bytes, [](const char*, size_t) {
        // The two bytes are U+FFFD with the low byte first. Only one input byte is passed over, so
        // a valid character right behind a bad byte is still read.
        return std::pair{QByteArray("\xFD\xFF", 2), size_t{1}};
    });
    return QString(reinterpret_cast<const QChar*>(utf16.constData()), utf16.size() / 2);
}

} // namespace muhe::standin
