// A column read from the driver: texts and binaries arrive in chunks whose lengths and return
// codes come from the driver, and through it from the server. Input: the column's SQL type and
// how it is read (1 byte: the type in the low six bits; bit 7 reads varchar as code page 936
// bytes, bit 6 decimals as text), then one SQLGetData answer after another: return code (1
// byte), length indicator (4 bytes, signed), the count of bytes the driver writes (2 bytes), those
// bytes. An input that runs out answers SQL_NO_DATA. The simulated driver never writes past the
// buffer it is given, as a driver must not. The input's bytes also go through the code page 936
// decoder whole, as a varchar value would.
#include "fuzzinput.h"

#include "odbc/codepage936.h"
#include "odbc/odbccolumn.h"
#include "odbc/odbctext.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>

using namespace muhe;

namespace {

constexpr SQLSMALLINT kSqlTypes[] = {SQL_INTEGER,      SQL_BIGINT,  SQL_DOUBLE,         SQL_VARBINARY, SQL_WVARCHAR,
                                     SQL_WLONGVARCHAR, SQL_VARCHAR, SQL_TYPE_TIMESTAMP, SQL_DECIMAL};
constexpr SQLRETURN kReturns[] = {SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_NO_DATA, SQL_ERROR};
constexpr SQLLEN kSpecialIndicators[] = {SQL_NULL_DATA, SQL_NO_TOTAL};

class ScriptedDriver {
public:
    ScriptedDriver(const std::uint8_t* data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {}

    SQLRETURN getData(SQLPOINTER buffer, SQLLEN bufferSize, SQLLEN* indicator)
    {
        if (m_size - m_at < 7 || ++m_calls > 64)
            return SQL_NO_DATA;
        const SQLRETURN r = kReturns[m_data[m_at] % std::size(kReturns)];
        std::int32_t length = 0;
        std::memcpy(&length, m_data + m_at + 1, sizeof length);
        const std::size_t written = m_data[m_at + 5] | (m_data[m_at + 6] << 8);
        m_at += 7;
        *indicator = length < -2 ? kSpecialIndicators[length & 1] : length;
        const std::size_t count = std::min({written, m_size - m_at, static_cast<std::size_t>(bufferSize)});
        std::memcpy(buffer, m_data + m_at, count);
        m_at += count;
        return r;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
    int m_calls = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const SQLSMALLINT sqlType = kSqlTypes[(data[0] & 0x3F) % std::size(kSqlTypes)];
    OdbcReading reading;
    reading.codePage936 = (data[0] & 0x80) != 0;
    reading.decimalsAsText = (data[0] & 0x40) != 0;
    ScriptedDriver driver(data + 1, size - 1);
    QVariant value;
    const bool read =
        readOdbcValue([&driver](SQLSMALLINT, SQLPOINTER buffer, SQLLEN bufferSize,
                                SQLLEN* indicator) { return driver.getData(buffer, bufferSize, indicator); },
                      sqlType, reading, &value);
    const bool varchar936 = reading.codePage936 && (sqlType == SQL_VARCHAR);
    if (read)
        FUZZ_CHECK(value.metaType() ==
                       (varchar936 ? QMetaType::fromType<QString>() : metaTypeOfSqlType(sqlType, reading)) ||
                   value.metaType() == QMetaType::fromType<OversizedValue>());

    // Every byte of code page 936 becomes at most one UTF-16 unit: a cell of two bytes one.
    const QString decoded = decodeCodePage936(fuzz::bytesOf(data, size));
    FUZZ_CHECK(decoded.size() <= static_cast<qsizetype>(size));

    // Texts go to the driver and come back unchanged.
    const QString text = fuzz::utf16Of(data, size);
    const std::vector<SQLWCHAR> units = toSqlWChar(text);
    FUZZ_CHECK(units.back() == 0);
    FUZZ_CHECK(fromSqlWChar(units.data(), text.size()) == text);
    return 0;
}
