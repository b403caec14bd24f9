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
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(units), count);
}

} // namespace muhe
