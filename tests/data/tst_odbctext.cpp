// Texts between the program and the ODBC driver: wide units both ways, and a column's value put
// together from the chunks the driver hands over.
#include "odbc/odbccolumn.h"
#include "odbc/odbctext.h"

#include <QTest>

#include <sqlext.h>

#include <algorithm>
#include <cstring>

using namespace muhe;

namespace {

// A driver that hands out `text` as SQLGetData does for SQL_C_WCHAR: as much as fits the buffer
// (less the terminating zero), with SQL_SUCCESS_WITH_INFO while more follows, then SQL_NO_DATA.
// The length indicator says what was left in total, or SQL_NO_TOTAL when `totalUnknown`.
class ChunkingDriver {
public:
    ChunkingDriver(QString text, bool totalUnknown)
        : m_text(std::move(text))
        , m_totalUnknown(totalUnknown)
    {}

    SQLRETURN getData(SQLPOINTER buffer, SQLLEN size, SQLLEN* indicator)
    {
        const qsizetype left = m_text.size() - m_at;
        if (left == 0 && m_handedOut)
            return SQL_NO_DATA;
        const qsizetype room = size / qsizetype(sizeof(SQLWCHAR)) - 1;
        const qsizetype count = std::min(left, room);
        std::memcpy(buffer, m_text.utf16() + m_at, size_t(count) * sizeof(SQLWCHAR));
        static_cast<SQLWCHAR*>(buffer)[count] = 0;
        *indicator = m_totalUnknown && count < left ? SQL_NO_TOTAL : SQLLEN(left * qsizetype(sizeof(SQLWCHAR)));
        m_at += count;
        m_handedOut = true;
        return count < left ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    }

private:
    QString m_text;
    bool m_totalUnknown;
    qsizetype m_at = 0;
    bool m_handedOut = false;
};

} // namespace

class TestOdbcText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unitsBothWays_data();
    void unitsBothWays();
    void textInChunks_data();
    void textInChunks();
};

void TestOdbcText::unitsBothWays_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("Chinese and a pair") << QStringLiteral("沐禾短信😀");
    // Texts that begin like a byte-order mark are texts all the same.
    QTest::newRow("leading U+FEFF") << QStringLiteral("\uFEFFabc");
    QTest::newRow("leading U+FFFE") << (QChar(0xFFFE) + QStringLiteral("abc沐"));
    QTest::newRow("lone surrogate") << (QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"));
}

void TestOdbcText::unitsBothWays()
{
    QFETCH(QString, text);
    const std::vector<SQLWCHAR> units = toSqlWChar(text);
    QCOMPARE(units.size(), size_t(text.size()) + 1);
    QCOMPARE(units.back(), SQLWCHAR(0));
    QCOMPARE(fromSqlWChar(units.data(), text.size()), text);
}

void TestOdbcText::textInChunks_data()
{
    QTest::addColumn<bool>("totalUnknown");
    QTest::newRow("length told") << false;
    QTest::newRow("length not told") << true;
}

void TestOdbcText::textInChunks()
{
    QFETCH(bool, totalUnknown);
    // A text over several chunks, a surrogate pair cut by the first chunk's end.
    QString text(16383 - 1, QLatin1Char('a'));
    text += QStringLiteral("😀") + QString(40000, QChar(0x6C90));
    ChunkingDriver driver(text, totalUnknown);
    QVariant value;
    QVERIFY(readOdbcValue([&driver](SQLSMALLINT, SQLPOINTER buffer, SQLLEN size,
                                    SQLLEN* indicator) { return driver.getData(buffer, size, indicator); },
                          SQL_WVARCHAR, &value));
    QCOMPARE(value.metaType(), QMetaType::fromType<QString>());
    QCOMPARE(value.toString().size(), text.size());
    QCOMPARE(value.toString(), text);
}

QTEST_GUILESS_MAIN(TestOdbcText)
#include "tst_odbctext.moc"
