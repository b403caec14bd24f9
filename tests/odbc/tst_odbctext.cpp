// Texts between the program and the ODBC driver: wide units both ways, a column's value put
// together from the chunks the driver hands over, and varchar's code page 936 as Windows reads it.
#include "odbc/codepage936.h"
#include "odbc/odbccolumn.h"
#include "odbc/odbctext.h"

#include <QSet>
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

    int calls() const { return m_calls; }

    SQLRETURN getData(SQLPOINTER buffer, SQLLEN size, SQLLEN* indicator)
    {
        ++m_calls;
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
    int m_calls = 0;
};

} // namespace

class TestOdbcText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unitsBothWays_data();
    void unitsBothWays();
    void textInChunks_data();
    void textInChunks();
    void oversizedColumnIsNotTaken_data();
    void oversizedColumnIsNotTaken();
    void codePage936_data();
    void codePage936();
    void codePage936WhereIconvHasNoCharacter();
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
                          SQL_WVARCHAR, {}, &value));
    QCOMPARE(value.metaType(), QMetaType::fromType<QString>());
    QCOMPARE(value.toString().size(), text.size());
    QCOMPARE(value.toString(), text);
}

void TestOdbcText::oversizedColumnIsNotTaken_data()
{
    QTest::addColumn<qsizetype>("characters");
    QTest::addColumn<bool>("taken");
    const qsizetype limit = kMaxColumnBytes / 2; // UTF-16
    QTest::newRow("up to the limit") << limit << true;
    QTest::newRow("one character more") << limit + 1 << false;
    QTest::newRow("200 MB") << qsizetype{100'000'000} << false;
}

// A column that brings more than the driver takes is no value: the rest is left unread.
void TestOdbcText::oversizedColumnIsNotTaken()
{
    QFETCH(qsizetype, characters);
    QFETCH(bool, taken);
    ChunkingDriver driver(QString(characters, QChar(0x4E2D)), false);
    QVariant value;
    QVERIFY(readOdbcValue([&driver](SQLSMALLINT, SQLPOINTER buffer, SQLLEN size,
                                    SQLLEN* indicator) { return driver.getData(buffer, size, indicator); },
                          SQL_WLONGVARCHAR, {}, &value));
    QCOMPARE(value.canConvert<QString>() && value.metaType() == QMetaType::fromType<QString>(), taken);
    QCOMPARE(value.metaType() == QMetaType::fromType<OversizedValue>(), !taken);
    QVERIFY(driver.calls() < 200); // never read to the end of 200 MB
}

void TestOdbcText::codePage936_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("Chinese") << QByteArray("\xD6\xD0\xCE\xC4ok") << QStringLiteral("中文ok");
    // GB18030, as FreeTDS reads it, has no character at 0x80; code page 936 has the euro sign.
    QTest::newRow("euro sign") << QByteArray("\x80"
                                             "5")
                               << QStringLiteral("€5");
    // A reserved cell of GBK: Windows gives it a private-use character, GB18030 a vertical form.
    QTest::newRow("0xA6D9") << QByteArray("\xA6\xD9") << QString(QChar(0xE78D));
    QTest::newRow("user-defined 0xAAA1") << QByteArray("\xAA\xA1") << QString(QChar(0xE000));
    QTest::newRow("user-defined 0xA140") << QByteArray("\xA1\x40") << QString(QChar(0xE4C6));
    QTest::newRow("last reserved cell 0xFEA0") << QByteArray("\xFE\xA0") << QString(QChar(0xE864));
    QTest::newRow("lead byte at the end") << QByteArray("a\xB0") << (QStringLiteral("a") + QChar(0xFFFD));
    QTest::newRow("no code page 936 at all") << QByteArray("\xFF"
                                                           "b")
                                             << (QChar(0xFFFD) + QStringLiteral("b"));
}

void TestOdbcText::codePage936()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(decodeCodePage936(bytes), text);
}

// Every double-byte cell that iconv's CP936 leaves without a character is one of Windows'
// private-use characters U+E000 to U+E864, each of them once.
void TestOdbcText::codePage936WhereIconvHasNoCharacter()
{
    QSet<char16_t> privateUse;
    int unassigned = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F)
                continue;
            QByteArray cell;
            cell.append(static_cast<char>(lead)).append(static_cast<char>(trail));
            const QString text = decodeCodePage936(cell);
            QCOMPARE(text.size(), 1);
            const std::optional<char16_t> windows =
                codePage936PrivateUse(static_cast<uchar>(lead), static_cast<uchar>(trail));
            if (windows && text.at(0).unicode() == *windows) {
                ++unassigned;
                privateUse.insert(*windows);
            }
        }
    }
    QCOMPARE(unassigned, 0xE864 - 0xE000 + 1);
    QCOMPARE(privateUse.size(), unassigned);
    QCOMPARE(*std::min_element(privateUse.begin(), privateUse.end()), char16_t{0xE000});
    QCOMPARE(*std::max_element(privateUse.begin(), privateUse.end()), char16_t{0xE864});
}

QTEST_GUILESS_MAIN(TestOdbcText)
#include "tst_odbctext.moc"
