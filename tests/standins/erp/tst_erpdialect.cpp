// How the stand-in reads T-SQL, RPC parameters and a connection's packets and types result
// columns, without a client in between.

#include "applocktable.h"
#include "batchparser.h"
#include "resultset.h"
#include "rpcrequest.h"
#include "sqltranslator.h"
#include "tdspackets.h"

#include <QTest>

#include <future>
#include <thread>

using muhe::standin::BatchStatement;
using muhe::standin::ColumnType;
using muhe::standin::ResultSet;
using muhe::standin::RpcCall;
using muhe::standin::TdsMessage;
using muhe::standin::TdsMessageAssembler;

namespace {

// A statement in a line: kind, then what it carries.
QString describe(const BatchStatement& s)
{
    // Marks a statement that counts only inside a transaction: "IF @@TRANCOUNT > 0 COMMIT" is
    // described as "commit?", a plain one as "commit".
    const QString conditional = s.onlyInTransaction ? QStringLiteral("?") : QString();
    switch (s.kind) {
    case BatchStatement::Kind::Sql:
        return QStringLiteral("sql:") + s.text.trimmed();
    case BatchStatement::Kind::Ignored:
        return QStringLiteral("ignored");
    case BatchStatement::Kind::TextSize:
        return QStringLiteral("textsize:") + s.text;
    case BatchStatement::Kind::Use:
        return QStringLiteral("use:") + s.text;
    case BatchStatement::Kind::Begin:
        return QStringLiteral("begin") + conditional;
    case BatchStatement::Kind::Commit:
        return QStringLiteral("commit") + conditional;
    case BatchStatement::Kind::Rollback:
        return QStringLiteral("rollback") + conditional;
    case BatchStatement::Kind::Exec: {
        QStringList arguments;
        // A variable takes precedence over a value, and NULL is spelled out so that it differs
        // from an empty string: @strMsg = '' output becomes "@strMsg= out".
        for (const auto& a : s.arguments)
            arguments << (a.name.isEmpty() ? QString() : a.name + u'=') +
                             (!a.variable.isEmpty()
                                  ? a.variable
                                  : (a.value.isNull() ? QStringLiteral("NULL") : a.value.toString())) +
                             (a.output ? QStringLiteral(" out") : QString());
        const QString result = s.returnVariable.isEmpty() ? QString() : s.returnVariable + u'=';
        return QStringLiteral("exec:%1%2(%3)").arg(result, s.text, arguments.join(u','));
    }
    case BatchStatement::Kind::Declare:
        return QStringLiteral("declare:") + s.variables.join(u',');
    case BatchStatement::Kind::Invalid:
        return QStringLiteral("invalid");
    }
    return {};
}

// Sizes are written in bytes, not characters, so nvarchar(20) reads "nvarchar40"; a maxBytes of 0
// stands for (max).
QString describe(const ColumnType& t)
{
    switch (t.kind) {
    case ColumnType::Kind::Int:
        return QStringLiteral("int%1").arg(t.intBytes);
    case ColumnType::Kind::Float:
        return QStringLiteral("float");
    case ColumnType::Kind::Bit:
        return QStringLiteral("bit");
    case ColumnType::Kind::Text:
        return QStringLiteral("nvarchar%1")
            .arg(t.maxBytes == 0 ? QStringLiteral("(max)") : QString::number(t.maxBytes));
    case ColumnType::Kind::AnsiText:
        return QStringLiteral("varchar%1").arg(t.maxBytes == 0 ? QStringLiteral("(max)") : QString::number(t.maxBytes));
    case ColumnType::Kind::Binary:
        return QStringLiteral("varbinary%1")
            .arg(t.maxBytes == 0 ? QStringLiteral("(max)") : QString::number(t.maxBytes));
    }
    return {};
}

// An sp_executesql call with one parameter of `type` (a TDS date or time type), its scale, its
// length byte and its value bytes.
QByteArray rpcWithDateTime(quint8 type, quint8 scale, const QByteArray& value)
{
    QByteArray payload;
    // Numbers in the request go low byte first, unlike the length in the packet header that
    // packet() writes.
    const auto u16 = [&payload](quint16 v) {
        payload.append(char(v & 0xFF)).append(char(v >> 8));
    };
    const auto u32 = [&](quint32 v) {
        u16(quint16(v & 0xFFFF));
        u16(quint16(v >> 16));
    };
    // The lengths count themselves: the one header takes 4 + 2 + 12 = 18 bytes, and the whole
    // block 4 + 18 = 22.
    u32(22); // ALL_HEADERS: its length, then one transaction descriptor header
    u32(18);
    u16(2);
    // Eight bytes of transaction descriptor and four of request count, all zero at first. Setting
    // the fourth byte from the end to 1 makes the little-endian count 1.
    payload.append(12, '\0');
    payload[payload.size() - 4] = 1; // outstanding requests
    // 0xFFFF where a name's length would be says that the procedure is given by number, which
    // follows.
    u16(0xFFFF);
    u16(RpcCall::ExecuteSql);
    u16(0);                                               // option flags
    payload.append('\0').append('\0').append(char(type)); // no name, by value
    // A date has no scale byte; sending one would shift the length and the value by a byte.
    if (type != 0x28)
        payload.append(char(scale));
    // The length byte is taken from the value itself, so a row with an odd number of bytes is
    // still a consistent request, and a refusal is due to the length alone. This parameter is the
    // call's only one, which is why the test reads index 0.
    payload.append(char(value.size())).append(value);
    return payload;
}

// A TDS packet: type, status, length (the header's eight bytes and the payload), SPID, packet
// id, window, then the payload.
QByteArray packet(quint8 type, quint8 status, const QByteArray& payload, int length = -1)
{
    // A caller passes `length` to make the header lie about the size, as the refused rows do with
    // 7 and 0; otherwise it is the true total, sent high byte first.
    const int total = length < 0 ? 8 + int(payload.size()) : length;
    QByteArray bytes;
    bytes.append(char(type)).append(char(status)).append(char(total >> 8)).append(char(total & 0xFF));
    // The explicit count is needed because the literal starts with a zero byte, where a plain C
    // string would end.
    bytes.append("\x00\x35\x01\x00", 4);
    return bytes + payload;
}

} // namespace

// Apart from appLockWaits(), each test has a _data() partner whose rows it runs one by one. Parsed
// results are turned into short strings first, so a row can state its expectation in one line and
// a failed comparison prints something readable.
class TestErpDialect : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void translate_data();
    void translate();
    void split_data();
    void split();
    void columnType_data();
    void columnType();
    void appLockWaits();
    void rpcDateTimeLengths_data();
    void rpcDateTimeLengths();
    void packetFraming_data();
    void packetFraming();
};

void TestErpDialect::translate_data()
{
    QTest::addColumn<QString>("tsql");
    QTest::addColumn<QString>("sqlite");

    // TOP stands at the front but LIMIT must come last, so the count has to be carried past the
    // ORDER BY to the end of its own select.
    QTest::newRow("top 1 before order by")
        << QStringLiteral("select top 1 * from oa_sms where billstate=0 and sendtimes<4 order by smsid asc")
        << QStringLiteral("select * from oa_sms where billstate=0 and sendtimes<4 order by smsid asc LIMIT 1");
    // The end of a select can also be a closing parenthesis: the LIMIT belongs inside it, or it
    // would limit the outer query.
    QTest::newRow("top in a subquery")
        << QStringLiteral("select a from t where id in (select top (2) id from u order by id)")
        << QStringLiteral("select a from t where id in (select id from u order by id LIMIT 2)");
    // Each statement keeps its own count, 3 before the semicolon and 1 after it.
    QTest::newRow("distinct top, two statements")
        << QStringLiteral("select distinct top 3 a from t; select top 1 b from u")
        << QStringLiteral("select distinct a from t LIMIT 3; select b from u LIMIT 1");
    QTest::newRow("N strings, dbo, @@ variables")
        << QStringLiteral("insert into dbo.t values(N'中文😀', @@SPID)")
        << QStringLiteral("insert into t values('中文😀', tds_global('spid'))");
    // Input and output are the same here. The literal and both comments hold text that the other
    // rows rewrite, so a plain search and replace would fail this row.
    QTest::newRow("strings and comments untouched")
        << QStringLiteral("select 'top 1 N''x'' dbo.t' /* select top 2 */ from t -- N'y'")
        << QStringLiteral("select 'top 1 N''x'' dbo.t' /* select top 2 */ from t -- N'y'");
    QTest::newRow("isnull") << QStringLiteral("select isnull(a, 0) from t")
                            << QStringLiteral("select ifnull(a, 0) from t");
    // (max) becomes (-1), with the spaces around it kept, and columnType_data() expects
    // nvarchar(-1) to be read as unlimited. The aggregate max(a) must stay as it is.
    QTest::newRow("(max) sizes, max()")
        << QStringLiteral("create table t(a nvarchar(max), b varchar( MAX ), c varbinary(max)); select max(a) from t")
        << QStringLiteral("create table t(a nvarchar(-1), b varchar( -1 ), c varbinary(-1)); select max(a) from t");
}

void TestErpDialect::translate()
{
    QFETCH(QString, tsql);
    QFETCH(QString, sqlite);
    QCOMPARE(muhe::standin::translateToSqlite(tsql), sqlite);
}

void TestErpDialect::split_data()
{
    QTest::addColumn<QString>("batch");
    QTest::addColumn<QStringList>("statements");

    // Nothing separates these statements, so the parser has to find each start by its keyword. The
    // text size keeps its value, while the other option is reduced to "ignored".
    QTest::newRow("driver set-up") << QStringLiteral("set textsize 4096 set quoted_identifier on use [ACC 1]")
                                   << QStringList{QStringLiteral("textsize:4096"), QStringLiteral("ignored"),
                                                  QStringLiteral("use:ACC 1")};
    QTest::newRow("transaction without semicolons")
        << QStringLiteral("begin tran insert into t values(1) rollback select 1")
        << QStringList{QStringLiteral("begin"), QStringLiteral("sql:insert into t values(1)"),
                       QStringLiteral("rollback"), QStringLiteral("sql:select 1")};
    QTest::newRow("older drivers' commit") << QStringLiteral("IF @@TRANCOUNT > 0 COMMIT BEGIN TRANSACTION")
                                           << QStringList{QStringLiteral("commit?"), QStringLiteral("begin")};
    // Only the first statement of a batch may name a procedure without EXEC, as T-SQL has it.
    QTest::newRow("procedure as first statement") << QStringLiteral("sp_datatype_info_100 93,3")
                                                  << QStringList{QStringLiteral("exec:sp_datatype_info_100(93,3)")};
    // Covers the argument forms at once: the dbo. prefix goes, the doubled quote in 'it''s'
    // becomes one, and the bare NULL stays apart from the empty string given to @strMsg.
    QTest::newRow("exec with named, text and null arguments")
        << QStringLiteral("exec dbo.oa_mysms @iFlag = -1, N'it''s', NULL, @strMsg = '' output; select 2")
        << QStringList{QStringLiteral("exec:oa_mysms(@iFlag=-1,it's,NULL,@strMsg= out)"),
                       QStringLiteral("sql:select 2")};
    // What a driver makes of a call whose arguments are bound by name ("@iFlag=?").
    QTest::newRow("exec with variables as arguments")
        << QStringLiteral("exec oa_mysms @iFlag=@P1, @iTbid=@P2")
        << QStringList{QStringLiteral("exec:oa_mysms(@iFlag=@p1,@iTbid=@p2)")};
    // Variable names are folded to lower case, so @R in the exec meets the declared @r and @Name
    // is listed as @name.
    QTest::newRow("return code into a declared variable")
        << QStringLiteral("declare @r int, @Name nvarchar(255) exec @R = sp_getapplock N'x', 'Exclusive'; select @r")
        << QStringList{QStringLiteral("declare:@r,@name"), QStringLiteral("exec:@r=sp_getapplock(x,Exclusive)"),
                       QStringLiteral("sql:select @r")};
    // An initial value is reported as invalid rather than dropped, which would leave @r without
    // its 1.
    QTest::newRow("declare with a value")
        << QStringLiteral("declare @r int = 1") << QStringList{QStringLiteral("invalid")};
    // Of the three selects, the first belongs to the insert and the second to the union; the third
    // follows a complete statement and so starts a new one.
    QTest::newRow("insert from select, then select")
        << QStringLiteral("insert into t select 1 union select 2 select 3")
        << QStringList{QStringLiteral("sql:insert into t select 1 union select 2"), QStringLiteral("sql:select 3")};
    // SET starts a statement in the driver set-up row but is part of the update here, so what a
    // keyword means depends on the statement it stands in.
    QTest::newRow("update then select") << QStringLiteral("update t set a = 1 where b = 2 select a from t")
                                        << QStringList{QStringLiteral("sql:update t set a = 1 where b = 2"),
                                                       QStringLiteral("sql:select a from t")};
    // Inside a trigger body neither the semicolons nor the update and delete end the statement,
    // and this BEGIN opens no transaction. The semicolon after END does split, and is not kept in
    // the text.
    QTest::newRow("trigger body") << QStringLiteral("create trigger tr after insert on t begin update u set a = 1; "
                                                    "delete from v; end; select 1")
                                  << QStringList{QStringLiteral("sql:create trigger tr after insert on t begin "
                                                                "update u set a = 1; delete from v; end"),
                                                 QStringLiteral("sql:select 1")};
    // UPDATE and SET after ON CONFLICT still belong to the insert.
    QTest::newRow("upsert") << QStringLiteral("insert into t values(1) on conflict(a) do update set b = 2")
                            << QStringList{
                                   QStringLiteral("sql:insert into t values(1) on conflict(a) do update set b = 2")};
    // Comments and a lone semicolon give no statement at all, not an empty one.
    QTest::newRow("only comments") << QStringLiteral(" -- nothing\n/* at all */ ;") << QStringList{};
}

void TestErpDialect::split()
{
    QFETCH(QString, batch);
    QFETCH(QStringList, statements);
    QStringList described;
    for (const BatchStatement& s : muhe::standin::parseBatch(batch))
        described << describe(s);
    QCOMPARE(described, statements);
}

void TestErpDialect::columnType_data()
{
    QTest::addColumn<QString>("declared");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("type");

    // A default-constructed QVariant is null and stands for SQL NULL in the value lists.
    const QVariant null;
    QTest::newRow("int") << QStringLiteral("int") << QVariantList{qlonglong{1}, null} << QStringLiteral("int4");
    // The values can widen the declared type: 5,000,000,000 is above 2,147,483,647, the largest
    // four-byte integer, so the column becomes eight bytes wide.
    QTest::newRow("int holding a 64-bit value")
        << QStringLiteral("int") << QVariantList{qlonglong{1}, qlonglong{5'000'000'000}} << QStringLiteral("int8");
    // SQLite lets an int column hold text, so one such value turns the whole column into text, at
    // 4000 characters of two bytes.
    QTest::newRow("int holding text") << QStringLiteral("int") << QVariantList{qlonglong{12}, QStringLiteral("x")}
                                      << QStringLiteral("nvarchar8000");
    QTest::newRow("nvarchar(20), values fit")
        << QStringLiteral("nvarchar(20)") << QVariantList{QStringLiteral("中文😀")} << QStringLiteral("nvarchar40");
    // The emoji is a surrogate pair, so the value has four UTF-16 units or 8 bytes, more than the
    // 4 bytes that nvarchar(2) declares. In the row above the same 8 bytes fit into 40, and the
    // declared size stands.
    QTest::newRow("nvarchar(2), longer values")
        << QStringLiteral("nvarchar(2)") << QVariantList{QStringLiteral("中文😀")} << QStringLiteral("nvarchar8");
    // As SQL Server announces them: nvarchar(n) in n * 2 bytes, varchar(n) in n bytes of code page 936.
    QTest::newRow("nvarchar(500)") << QStringLiteral("nvarchar(500)") << QVariantList{QString(167, u'中')}
                                   << QStringLiteral("nvarchar1000");
    QTest::newRow("nvarchar(4000)") << QStringLiteral("nvarchar(4000)") << QVariantList{null}
                                    << QStringLiteral("nvarchar8000");
    QTest::newRow("nvarchar(max)") << QStringLiteral("nvarchar(-1)") << QVariantList{QStringLiteral("短")}
                                   << QStringLiteral("nvarchar(max)");
    // Each of these characters takes two bytes in code page 936, so 250 of them fill the 500 bytes
    // exactly. Counting three bytes each, as in UTF-8, would give 750 and widen the column.
    QTest::newRow("varchar(500)") << QStringLiteral("varchar(500)") << QVariantList{QString(250, u'中')}
                                  << QStringLiteral("varchar500");
    // Six characters need 12 bytes, two more than declared, so the size grows to 12.
    QTest::newRow("varchar(10), longer values")
        << QStringLiteral("varchar(10)") << QVariantList{QString(6, u'中')} << QStringLiteral("varchar12");
    // Without rows the declaration alone decides the type.
    QTest::newRow("varchar(8000)") << QStringLiteral("varchar(8000)") << QVariantList{}
                                   << QStringLiteral("varchar8000");
    QTest::newRow("varchar(max)") << QStringLiteral("varchar(max)") << QVariantList{} << QStringLiteral("varchar(max)");
    // 4001 characters are 8002 bytes, just over the 8000 that a sized nvarchar can announce, so
    // the column becomes (max).
    QTest::newRow("text longer than 4000 characters")
        << QStringLiteral("text") << QVariantList{QString(4001, u'x')} << QStringLiteral("nvarchar(max)");
    // An integer among the values does not change a column declared as real.
    QTest::newRow("real") << QStringLiteral("real") << QVariantList{1.5, qlonglong{2}} << QStringLiteral("float");
    // An expression has no declared type, so its values decide; if they are all NULL, as in the
    // next row, int4 is the fallback.
    QTest::newRow("expression, integers") << QString() << QVariantList{qlonglong{3}} << QStringLiteral("int4");
    QTest::newRow("expression, only NULL") << QString() << QVariantList{null} << QStringLiteral("int4");
}

void TestErpDialect::columnType()
{
    QFETCH(QString, declared);
    QFETCH(QVariantList, values);
    QFETCH(QString, type);
    QCOMPARE(describe(ResultSet::typeFor(declared, values)), type);
}

QTEST_GUILESS_MAIN(TestErpDialect)
// A waiting request is granted (1) once the holder releases, gives up at its time-out (-1), and
// an endless one ends when cancelled (-2).
void TestErpDialect::appLockWaits()
{
    using muhe::standin::AppLockTable;
    const QString db = QStringLiteral("ACC");
    const QString res = QStringLiteral("r");
    AppLockTable locks;
    QCOMPARE(locks.acquire(db, res, 1, AppLockTable::Mode::Exclusive, 0, [] { return false; }), 0);
    // Owner 1 holds the lock exclusively, so even a shared request has to wait and runs out of its
    // time.
    QCOMPARE(locks.acquire(db, res, 2, AppLockTable::Mode::Shared, 20, [] { return false; }), -1);

    std::promise<void> waiting;
    bool told = false;
    auto granted = std::async(std::launch::async, [&] {
        // The callback tells acquire() whether to give up, and it may be asked more than once. A
        // second set_value() on a promise throws, hence the flag. The time-out is long so that the
        // release, not the clock, ends the wait.
        return locks.acquire(db, res, 2, AppLockTable::Mode::Exclusive, 60000, [&] {
            if (!std::exchange(told, true))
                waiting.set_value();
            return false;
        });
    });
    // Releasing before the request is waiting would let it through at once with 0 instead of 1, so
    // the test holds back until the callback has been asked.
    waiting.get_future().wait();
    QVERIFY(locks.release(db, res, 1));
    QCOMPARE(granted.get(), 1);
    QCOMPARE(locks.holders(db, res), QList<int>{2});

    std::atomic<bool> cancel{false};
    std::promise<void> waitingForEver;
    bool toldForEver = false;
    // No QVERIFY or QCOMPARE may come between here and the cancelling: a failed one returns from
    // the test, and the future's destructor would then wait for a request that has no time-out.
    auto cancelled = std::async(std::launch::async, [&] {
        return locks.acquire(db, res, 3, AppLockTable::Mode::IntentShared, -1, [&] {
            if (!std::exchange(toldForEver, true))
                waitingForEver.set_value();
            return cancel.load();
        });
    });
    waitingForEver.get_future().wait();
    // The flag is set before the wake-up, so that a woken request sees it when it asks again; the
    // other way round it could go back to sleep.
    cancel = true;
    locks.wakeAll();
    QCOMPARE(cancelled.get(), -2);

    // With owner 2 gone the list must be empty, which also shows that the cancelled request of
    // owner 3 left nothing behind. Releasing a lock that is not held gives false.
    locks.releaseAll(2);
    QVERIFY(locks.holders(db, res).isEmpty());
    QVERIFY(!locks.release(db, res, 2));
}

void TestErpDialect::rpcDateTimeLengths_data()
{
    QTest::addColumn<quint8>("type");
    QTest::addColumn<quint8>("scale");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("text"); // empty: the request is refused

    // 01:01:01 in units of 100 ns: 36,610,000,000.
    const QByteArray time7 = QByteArray::fromHex("8044208608");
    // The bytes are the number low byte first: 0x0886204480 is 36,610,000,000, or 3661 seconds.
    QTest::newRow("time(7), 5 bytes") << quint8(0x29) << quint8(7) << time7 << QStringLiteral("01:01:01");
    // The date follows the time in three bytes, low byte first: 0x0B2407 is 730,119 days after
    // 0001-01-01.
    QTest::newRow("datetime2(7), 8 bytes")
        << quint8(0x2A) << quint8(7) << time7 + QByteArray::fromHex("07240b") << QStringLiteral("2000-01-01 01:01:01");
    // Lengths no client sends: a time of more bytes than a number holds is refused, not read.
    QTest::newRow("time of 9 bytes") << quint8(0x29) << quint8(7) << QByteArray(9, '\xFF') << QString();
    QTest::newRow("datetime2 of 10 bytes") << quint8(0x2A) << quint8(7) << QByteArray(10, '\x01') << QString();
    // Four bytes would fit a number easily, but a date has exactly three, so the length itself is
    // checked.
    QTest::newRow("date of 4 bytes") << quint8(0x28) << quint8(0) << QByteArray(4, '\x01') << QString();
}

void TestErpDialect::rpcDateTimeLengths()
{
    QFETCH(quint8, type);
    QFETCH(quint8, scale);
    QFETCH(QByteArray, value);
    QFETCH(QString, text);

    QList<RpcCall> calls;
    QString error;
    const bool parsed = RpcCall::parse(rpcWithDateTime(type, scale, value), calls, &error);
    QCOMPARE(parsed, !text.isEmpty());
    // value(0) gives a default object when a list is empty, so a missing call or parameter fails
    // the comparison instead of reading out of range. A refusal must also come with a message.
    if (parsed)
        QCOMPARE(calls.value(0).parameters.value(0).value.toString(), text);
    else
        QVERIFY(!error.isEmpty());
}

void TestErpDialect::packetFraming_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("chunk"); // bytes handed over at a time; 0: all at once
    QTest::addColumn<int>("maxBytes");
    // The messages (type:payload), then how it stands after the last byte: "more" or "refused".
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<int>("wanted"); // after "more"

    const int bound = int(TdsMessageAssembler::kMaxMessageBytes);
    const QByteArray preLogin = packet(0x12, 1, QByteArray::fromHex("0000060001ff09"));
    // Status 0 says that more packets follow and 1 ends the message, so the two payloads must come
    // out joined as "SELECT 1".
    const QByteArray batch = packet(0x01, 0, "SELECT ") + packet(0x01, 1, "1");
    // After a complete message the assembler wants 8 bytes, the header of the next packet.
    QTest::newRow("a message of one packet")
        << preLogin << 0 << bound << QByteArrayList{"12:0000060001ff09", "more"} << 8;
    QTest::newRow("a batch over two packets")
        << batch << 0 << bound << QByteArrayList{"01:53454c4543542031", "more"} << 8;
    QTest::newRow("two messages in one read")
        << preLogin + batch << 0 << bound << QByteArrayList{"12:0000060001ff09", "01:53454c4543542031", "more"} << 8;
    QTest::newRow("two messages a byte at a time")
        << preLogin + batch << 1 << bound << QByteArrayList{"12:0000060001ff09", "01:53454c4543542031", "more"} << 8;
    // A length of 8 is the smallest valid one and gives a message with an empty payload, not a
    // wait for more.
    QTest::newRow("a packet of its header alone")
        << packet(0x0E, 1, {}) << 3 << bound << QByteArrayList{"0e:", "more"} << 8;
    // The second packet is 8 + 30 = 38 bytes long and 12 of them have arrived, so 26 are still
    // wanted.
    QTest::newRow("the next packet begun") << preLogin + packet(0x10, 1, QByteArray(30, 'x')).left(12) << 5 << bound
                                           << QByteArrayList{"12:0000060001ff09", "more"} << 26;
    // The bound applies to the joined payload without the headers: 5 + 5 = 10 is still allowed,
    // while 5 + 6 = 11 in the next row is not.
    QTest::newRow("a message at the bound") << packet(0x03, 0, "12345") + packet(0x03, 1, "67890") << 0 << 10
                                            << QByteArrayList{"03:31323334353637383930", "more"} << 8;
    QTest::newRow("a message over the bound")
        << packet(0x03, 0, "12345") + packet(0x03, 1, "678901") << 0 << 10 << QByteArrayList{"refused"} << 0;
    // The length counts the header, so 7 is impossible. The message completed before it must still
    // be delivered.
    QTest::newRow("a length short of the header, after a message")
        << preLogin + packet(0x01, 1, {}, 7) << 0 << bound << QByteArrayList{"12:0000060001ff09", "refused"} << 0;
    QTest::newRow("another type within a message")
        << packet(0x01, 0, "SELECT ") + packet(0x03, 1, "1") << 0 << bound << QByteArrayList{"refused"} << 0;
    // The first chunk of 8 bytes is exactly the bad header; the valid message appended after it
    // must not bring the assembler back.
    QTest::newRow("refused for good, whatever follows")
        << packet(0x01, 1, {}, 0) + preLogin << 8 << bound << QByteArrayList{"refused"} << 0;
}

void TestErpDialect::packetFraming()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, chunk);
    QFETCH(int, maxBytes);
    QFETCH(QByteArrayList, steps);
    QFETCH(int, wanted);

    TdsMessageAssembler assembler(maxBytes);
    QByteArrayList seen;
    TdsMessageAssembler::Step step = TdsMessageAssembler::Step::NeedMore;
    const qsizetype size = chunk > 0 ? chunk : stream.size();
    for (qsizetype from = 0; from < stream.size(); from += size) {
        assembler.append(QByteArrayView(stream).sliced(from, std::min(size, stream.size() - from)));
        TdsMessage message;
        // One chunk can complete several messages, so they are drained before more is appended.
        // The type is OR-ed with 0x100 and its first digit cut off to keep a leading zero: 0x0E
        // gives "10e", then "0e".
        while ((step = assembler.next(message)) == TdsMessageAssembler::Step::Message)
            seen.append(QByteArray::number(int(message.type) | 0x100, 16).mid(1) + ':' + message.payload.toHex());
    }
    // Only the outcome of the last call is recorded, so a refusal appears once however many chunks
    // follow it.
    seen.append(step == TdsMessageAssembler::Step::Refused ? "refused" : "more");
    QCOMPARE(seen, steps);
    // The number of bytes wanted has a meaning only while the assembler waits for more; the 0 in
    // the refused rows is a filler and is not compared.
    if (step == TdsMessageAssembler::Step::NeedMore)
        QCOMPARE(assembler.wanted(), wanted);
}

#include "tst_erpdialect.moc"
