#include "odbc/odbctext.h"

#include <cstring>

namespace muhe {

std::vector<SQLWCHAR> toSqlWChar(const QString& text)
{
    std::vector<SQLWCHAR> units(static_cast<size_t>(text.size()) + 1, 0);
    std::memcpy(units.data(), text.utf16(), static_cast<size_t>(text.size()) * sizeof(SQLWCHAR));
    return units;
}

QString fromSqlWChar(const SQLWCHAR* units, qsizetype count)
{
    // The units as they are: QString::fromUtf16 would take a leading U+FEFF or U+FFFE for a
    // byte-order mark, dropping the one and byte-swapping the whole text after the other.
    return QString(reinterpret_cast<const QChar*>(units), count);
}

} // namespace muhe
