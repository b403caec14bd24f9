/*
 * Checks readOutsideJson() with texts built in memory: what it accepts, what it refuses, and how
 * deep values may nest. A successful read is judged by writing the document back and comparing the
 * bytes, a refused one by the document being null. The depth rows take their limit from
 * kOutsideJsonMaxDepth, so they follow a change of it.
 */
#include "app/outsidejson.h"

#include <QTest>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {

// Repeats open and close depth times around inner: depth 2 with [ and ] and an empty inner gives
// [[]], and with an object's opening and 1 it gives {"a":{"a":1}}.
QByteArray nested(qsizetype depth, const char* open, const char* inner, const char* close)
{
    QByteArray text;
    for (qsizetype i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (qsizetype i = 0; i < depth; ++i)
        text += close;
    return text;
}

QByteArray written(const rapidjson::Document& document)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

} // namespace

class OutsideJsonTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reading_data();
    void reading();
};

void OutsideJsonTest::reading_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QByteArray>("asWritten"); // the document written back, when read

    const unsigned bound = muhe::kOutsideJsonMaxDepth;
    // Numbers come back as strings with their spelling kept: 1e5 becomes "1e5", not 100000. The
    // blanks around the text are accepted.
    QTest::newRow("gateway answer, numbers as their text")
        << QByteArray(R"( {"status":0,"balance":1e5,"list":[{"result":"0"}]} )") << true
        << QByteArray(R"({"status":"0","balance":"1e5","list":[{"result":"0"}]})");
    QTest::newRow("arrays at the bound") << nested(bound, "[", "", "]") << true << nested(bound, "[", "", "]");
    QTest::newRow("objects at the bound")
        << nested(bound, R"({"a":)", "1", "}") << true << nested(bound, R"({"a":)", R"("1")", "}");
    QTest::newRow("arrays one beyond the bound") << nested(bound + 1, "[", "", "]") << false << QByteArray();
    QTest::newRow("objects one beyond the bound") << nested(bound + 1, R"({"a":)", "1", "}") << false << QByteArray();
    // 500,000 levels: far more than a recursive reader survives on a thread's stack.
    QTest::newRow("500,000 open brackets") << QByteArray(500000, '[') << false << QByteArray();
    // This text is well formed, so just its depth can be the reason to refuse it; the row before
    // is also refused for its missing ends.
    QTest::newRow("500,000 nested arrays, closed") << nested(500000, "[", "", "]") << false << QByteArray();
    QTest::newRow("500,000 nested objects in a member")
        << QByteArray(R"({"status":"0","list":)") + nested(500000, R"({"a":)", "0", "}") + "}" << false << QByteArray();
    // 100,004 brackets, but the real depth is 1: counting raw bytes would refuse this text.
    QTest::newRow("brackets inside a string do not nest")
        << QByteArray(R"(["[[[[)") + QByteArray(100000, '[') + R"("])" << true
        << QByteArray(R"(["[[[[)") + QByteArray(100000, '[') + R"("])";
    // The second sibling is read only when the depth came down after the first.
    QTest::newRow("siblings at the bound")
        << QByteArray("[") + nested(bound - 1, "[", "", "]") + "," + nested(bound - 1, "[", "", "]") + "]" << true
        << QByteArray("[") + nested(bound - 1, "[", "", "]") + "," + nested(bound - 1, "[", "", "]") + "]";
    QTest::newRow("empty") << QByteArray() << false << QByteArray();
    QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << false << QByteArray();
    // The first object is complete by itself; what follows it makes the whole text invalid.
    QTest::newRow("two values") << QByteArray(R"({"status":"0"}{"status":"3"})") << false << QByteArray();
    QTest::newRow("cut short") << QByteArray(R"({"status":"0","list":[{"result")") << false << QByteArray();
    // The top level need not be an object, so callers cannot take a successful read as proof of
    // one.
    QTest::newRow("a bare string") << QByteArray(R"("0")") << true << QByteArray(R"("0")");
}

void OutsideJsonTest::reading()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, read);
    QFETCH(QByteArray, asWritten);

    rapidjson::Document document;
    document.SetObject(); // what a failed read leaves is null, whatever was there
    QCOMPARE(muhe::readOutsideJson(bytes, document), read);
    if (read)
        QCOMPARE(written(document), asWritten);
    else
        QVERIFY(document.IsNull());
}

QTEST_GUILESS_MAIN(OutsideJsonTest)
#include "tst_outsidejson.moc"
