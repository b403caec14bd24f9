#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace muhe {

// Text in Windows' code page 936, what SQL Server keeps in varchar under its Chinese_PRC
// collations. FreeTDS decodes those bytes as GB18030, which differs in a few: 0x80 is the euro
// sign in code page 936 and no character in GB18030; the code page's user-defined and reserved
// cells (0xA6D9, 0xFE51, ...) are private-use characters on Windows, vertical forms or nothing
// in GB18030. This decodes as Windows does, so that a text arrives as the ERP stored it: iconv's
// CP936 (GBK with the euro sign), and for the cells it leaves unassigned the private-use
// characters U+E000 to U+E864 Windows gives them. A byte sequence that is no code page 936 at
// all becomes U+FFFD, one per byte.
QString decodeCodePage936(const QByteArray& bytes);

// The private-use character Windows gives a double-byte cell of code page 936 that iconv's CP936
// leaves unassigned: the user-defined areas 0xAAA1-0xAFFE, 0xF8A1-0xFEFE and 0xA140-0xA7A0, then
// the reserved cells of GBK in byte order from U+E766. None for any other cell.
std::optional<char16_t> codePage936PrivateUse(uchar lead, uchar trail);

} // namespace muhe
