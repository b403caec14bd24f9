/*
 * Turns varchar bytes of code page 936 into UTF-16 by letting iconv do the bulk and stepping in
 * where it stops. decodeCodePage936() runs iconv over the input in chunks; at each byte pair iconv
 * refuses it asks codePage936PrivateUse() for a private-use character, and puts U+FFFD where there
 * is none. The lookup is pure arithmetic over three user-defined areas and a table of reserved
 * ranges, so it keeps no state between calls.
 */
#include "odbc/codepage936.h"

#include <cerrno>
#include <iconv.h>

#include <iterator>

namespace muhe {

namespace {

// GBK's reserved double-byte cells (no character in GB 2312 or GBK), which Windows numbers in
// this order from U+E766 on. A range never crosses a lead byte.
struct Cells {
    quint16 first;
    quint16 last;
};
// The order is part of the mapping: a cell's number counts all cells of the ranges before its own.
// 0xA2E3 follows the six cells 0xA2AB-0xA2B0 and so becomes U+E766 + 6 = U+E76C; adding, dropping
// or moving a range shifts every later one.
constexpr Cells kReservedCells[] = {
    {0xA2AB, 0xA2B0}, {0xA2E3, 0xA2E4}, {0xA2EF, 0xA2F0}, {0xA2FD, 0xA2FE}, {0xA4F4, 0xA4FE}, {0xA5F7, 0xA5FE},
    {0xA6B9, 0xA6C0}, {0xA6D9, 0xA6DF}, {0xA6EC, 0xA6ED}, {0xA6F3, 0xA6F3}, {0xA6F6, 0xA6FE}, {0xA7C2, 0xA7D0},
    {0xA7F2, 0xA7FE}, {0xA896, 0xA8A0}, {0xA8BC, 0xA8BC}, {0xA8BF, 0xA8BF}, {0xA8C1, 0xA8C4}, {0xA8EA, 0xA8FE},
    {0xA958, 0xA958}, {0xA95B, 0xA95B}, {0xA95D, 0xA95F}, {0xA989, 0xA995}, {0xA997, 0xA9A3}, {0xA9F0, 0xA9FE},
    {0xD7FA, 0xD7FE}, {0xFE50, 0xFE7E}, {0xFE80, 0xFEA0},
};
constexpr char16_t kFirstReserved = 0xE766;

// Trail bytes 0x40-0x7E and 0x80-0xFE: a cell's position among the trail bytes from 0x40.
int trailIndex(uchar trail)
{
    // 0x7F is no trail byte, so positions close up over it: 0x7E gives 62 and 0x80 gives 63.
    return trail - 0x40 - (trail > 0x7F ? 1 : 0);
}

class Converter {
public:
    Converter()
        : m_cd(iconv_open("UTF-16LE", "CP936"))
    {}
    ~Converter()
    {
        if (valid())
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t handle() const { return m_cd; }

private:
    iconv_t m_cd;
};

} // namespace

std::optional<char16_t> codePage936PrivateUse(uchar lead, uchar trail)
{
    if (trail < 0x40 || trail == 0x7F || trail == 0xFF)
        return std::nullopt;
    // The areas adjoin without gaps: 6 lead bytes of 94 cells fill U+E000-U+E233, 7 of 94 run up
    // to U+E4C5, and 7 of 96 up to U+E765, just before kFirstReserved.
    if (lead >= 0xAA && lead <= 0xAF && trail >= 0xA1)
        return static_cast<char16_t>(0xE000 + (lead - 0xAA) * 94 + (trail - 0xA1));
    if (lead >= 0xF8 && lead <= 0xFE && trail >= 0xA1)
        return static_cast<char16_t>(0xE234 + (lead - 0xF8) * 94 + (trail - 0xA1));
    if (lead >= 0xA1 && lead <= 0xA7 && trail <= 0xA0)
        return static_cast<char16_t>(0xE4C6 + (lead - 0xA1) * 96 + trailIndex(trail));
    const quint16 cell = static_cast<quint16>(lead << 8 | trail);
    int before = 0;
    for (const Cells& cells : kReservedCells) {
        if (cell >= cells.first && cell <= cells.last)
            return static_cast<char16_t>(kFirstReserved + before + (cell - cells.first));
        before += cells.last - cells.first + 1;
    }
    return std::nullopt;
}

QString decodeCodePage936(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    Converter converter;
    if (!converter.valid())
        return QString::fromLatin1(bytes); // no iconv module: nothing better to be had
    char16_t units[512];
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    while (inLeft > 0) {
        char* out = reinterpret_cast<char*>(units);
        size_t outLeft = sizeof units;
        const size_t result = iconv(converter.handle(), &in, &inLeft, &out, &outLeft);
        // Appended before the result is looked at, since iconv may have converted part of the
        // input before it stopped. A full buffer (E2BIG) is no error: in and inLeft have moved on,
        // and the next round continues there.
        text.append(reinterpret_cast<const QChar*>(units),
                    static_cast<qsizetype>((sizeof units - outLeft) / sizeof(char16_t)));
        if (result != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        // A cell iconv does not take (EILSEQ), or a lead byte at the very end (EINVAL).
        const auto lead = static_cast<uchar>(in[0]);
        const std::optional<char16_t> privateUse =
            inLeft >= 2 ? codePage936PrivateUse(lead, static_cast<uchar>(in[1])) : std::nullopt;
        text.append(QChar(privateUse ? *privateUse : char16_t{0xFFFD}));
        // After an invalid byte only that one is skipped, because the next may begin a valid
        // character.
        const size_t skip = privateUse ? 2 : 1;
        in += skip;
        inLeft -= skip;
        iconv(converter.handle(), nullptr, nullptr, nullptr, nullptr);
    }
    return text;
}

} // namespace muhe
