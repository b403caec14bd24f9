/*
 * Tests the SNTP clock refresh at three levels: the arithmetic over four timestamps, a full
 * exchange of datagrams with a scripted responder, and the splitting of a server address. In the
 * exchange tests an SntpResponder plays the server with a chosen skew and list of replies,
 * ClockRefresh::run() queries it, and a RecordingClockSetter receives the adjustment in place of
 * the system clock. Skew, script and timeout therefore have to be set before run(). The verdicts
 * come from the fields of the result and from the recorded adjustments.
 */
#include "recordingclocksetter.h"
#include "sntpresponder.h"

#include "tools/clockrefresh.h"
#include "tools/sntpclient.h"
#include "tools/sntpmessage.h"

#include <QTest>

using muhe::NtpTime;
using muhe::test::RecordingClockSetter;
using muhe::test::SntpResponder;
using namespace std::chrono_literals;

// Data columns carry their values through QMetaType. These declarations have to stay at global
// scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(muhe::NtpTime)
Q_DECLARE_METATYPE(std::chrono::milliseconds)
Q_DECLARE_METATYPE(QList<SntpResponder::Reply>)

namespace {

// Builds a 32.32 fixed-point time: whole seconds in the upper half, the fraction in the lower.
NtpTime ntp(std::uint64_t seconds, std::uint64_t millis)
{
    // Multiplying before dividing keeps the fraction: 100 ms gives (100 << 32) / 1000 = 429496729,
    // cut down from 429496729.6. That loss is far below the 1 us tolerance in measurement().
    return (seconds << 32) + (millis << 32) / 1000;
}

// Both differences are tested because the error may have either sign. The bounds are strict, so a
// value exactly one tolerance away fails.
bool near(std::chrono::nanoseconds value, std::chrono::nanoseconds expected, std::chrono::nanoseconds tolerance)
{
    return value - expected < tolerance && expected - value < tolerance;
}

} // namespace

// Qt Test runs a slot once per row of the _data() slot that bears its name, so the two names must
// stay in step. No state is kept in members; each exchange test builds its own responder and
// clock.
class ClockRefreshTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void measurement_data();
    void measurement();
    void goodAnswerSetsTheClock_data();
    void goodAnswerSetsTheClock();
    void strayDatagramsAreDropped();
    void refusedAnswer_data();
    void refusedAnswer();
    void noRightToSetTheClock();
    void serverAddress_data();
    void serverAddress();
};

void ClockRefreshTest::measurement_data()
{
    QTest::addColumn<NtpTime>("t1");
    QTest::addColumn<NtpTime>("t2");
    QTest::addColumn<NtpTime>("t3");
    QTest::addColumn<NtpTime>("t4");
    QTest::addColumn<std::chrono::milliseconds>("offset");
    QTest::addColumn<std::chrono::milliseconds>("delay");

    // The server's clock reads 3600.1 s more on arrival and 3599.9 s more on departure; their mean
    // is the 3600 s offset. The delay is 220 ms of round trip less the 20 ms spent in the server.
    QTest::newRow("server an hour ahead, 20 ms inside it")
        << ntp(1000, 0) << ntp(4600, 100) << ntp(4600, 120) << ntp(1000, 220) << 3600000ms << 200ms;
    // The differences are -89.95 s and -90.05 s, mean -90 s. The server holds the request for no
    // time, so the whole 100 ms is delay.
    QTest::newRow("server 90 s behind") << ntp(5000, 0) << ntp(4910, 50) << ntp(4910, 50) << ntp(5000, 100) << -90000ms
                                        << 100ms;
    // From 0xFFFFFFFF the seconds run through 0 to 9, which is 10 steps forward and not about 136
    // years back.
    QTest::newRow("across the 2036 wrap")
        << ntp(0xFFFFFFFF, 0) << ntp(9, 0) << ntp(9, 0) << ntp(0xFFFFFFFF, 0) << 10000ms << 0ms;
    // Ours 2026-01-01; the server's 1996-01-01 and 2100-01-01, 74 years on and past the wrap.
    const std::uint64_t y2026 = 3976214400;
    const std::uint64_t y1996 = 3029443200;
    // The count for 2100 no longer fits in 32 bits, so one era of 2^32 s is taken off, leaving the
    // 2016466304 that a packet would carry.
    const std::uint64_t y2100 = 6311433600 - (std::uint64_t(1) << 32);
    // The casts come before the subtraction because y1996 - y2026 in unsigned arithmetic would
    // wrap to a huge positive number. The true result is -946771200 s.
    QTest::newRow("server in 1996") << ntp(y2026, 0) << ntp(y1996, 0) << ntp(y1996, 0) << ntp(y2026, 0)
                                    << std::chrono::milliseconds((std::int64_t(y1996) - std::int64_t(y2026)) * 1000)
                                    << 0ms;
    // The distance is 2335219200 s, beyond 2^31. A plain signed 32-bit difference would read it as
    // -1959748096 s, a server 62 years behind, so this row fails if measureSntp() relies on that
    // alone.
    QTest::newRow("server in 2100") << ntp(y2026, 0) << ntp(y2100, 0) << ntp(y2100, 0) << ntp(y2026, 0)
                                    << std::chrono::milliseconds(std::int64_t(6311433600 - y2026) * 1000) << 0ms;
}

void ClockRefreshTest::measurement()
{
    QFETCH(NtpTime, t1);
    QFETCH(NtpTime, t2);
    QFETCH(NtpTime, t3);
    QFETCH(NtpTime, t4);
    QFETCH(std::chrono::milliseconds, offset);
    QFETCH(std::chrono::milliseconds, delay);

    // Argument order is the order of events: request sent, request received, answer sent, answer
    // received. t1 and t4 are read from our clock, t2 and t3 from the server's.
    const muhe::SntpMeasurement measured = muhe::measureSntp(t1, t2, t3, t4);
    QVERIFY2(near(measured.offset, offset, 1us), qPrintable(QString::number(measured.offset.count())));
    QVERIFY2(near(measured.delay, delay, 1us), qPrintable(QString::number(measured.delay.count())));
}

void ClockRefreshTest::goodAnswerSetsTheClock_data()
{
    QTest::addColumn<std::chrono::milliseconds>("skew");
    QTest::newRow("server ahead") << std::chrono::milliseconds(3600000 + 1234);
    QTest::newRow("server behind") << std::chrono::milliseconds(-90000);
    // Inside the one-year limit that refusedAnswer_data() probes from the other side with 366
    // days.
    QTest::newRow("server 300 days ahead") << std::chrono::milliseconds(std::chrono::days(300));
}

void ClockRefreshTest::goodAnswerSetsTheClock()
{
    QFETCH(std::chrono::milliseconds, skew);

    SntpResponder server;
    QVERIFY(server.isListening());
    server.setSkew(skew);
    RecordingClockSetter clock;
    muhe::ClockRefresh refresh(server.address(), clock);
    // Generous, since the answer ends the wait; a slow machine should not turn this into a
    // timeout.
    refresh.setReceiveTimeout(5000ms);

    const muhe::ClockRefreshResult result = refresh.run();
    QVERIFY2(result.ok, qPrintable(result.problem));
    QCOMPARE(result.text, QStringLiteral("刷新成功！"));
    QCOMPARE(clock.adjustments().size(), 1);
    // Unlike the fixed timestamps of measurement(), these come from a live exchange, hence seconds
    // of tolerance and not microseconds.
    QVERIFY2(near(clock.adjustments().first(), skew, 2s),
             qPrintable(QString::number(clock.adjustments().first().count())));

    QCOMPARE(server.requests().size(), 1);
    const QByteArray request = server.requests().first();
    QCOMPARE(request.size(), 48);
    QCOMPARE(int(request.at(0)), 0x1B); // leap indicator 0, version 3, client mode
}

void ClockRefreshTest::strayDatagramsAreDropped()
{
    SntpResponder server;
    QVERIFY(server.isListening());
    server.setSkew(600000ms);
    // Each of the first three replies must be discarded without ending the wait, or run() would
    // never get to the good one. The same three kinds, sent alone in refusedAnswer_data(), end in
    // a timeout.
    server.setScript({SntpResponder::Reply::ForeignOriginate, SntpResponder::Reply::WrongMode,
                      SntpResponder::Reply::ZeroTransmit, SntpResponder::Reply::Good});
    RecordingClockSetter clock;
    muhe::ClockRefresh refresh(server.address(), clock);
    refresh.setReceiveTimeout(5000ms);

    const muhe::ClockRefreshResult result = refresh.run();
    QVERIFY2(result.ok, qPrintable(result.problem));
    // A single entry shows that none of the dropped datagrams moved the clock on the way.
    QCOMPARE(clock.adjustments().size(), 1);
    QVERIFY(near(clock.adjustments().first(), 600000ms, 2s));
}

void ClockRefreshTest::refusedAnswer_data()
{
    QTest::addColumn<QList<SntpResponder::Reply>>("script");
    QTest::addColumn<std::chrono::milliseconds>("skew");
    QTest::addColumn<std::chrono::milliseconds>("timeout"); // long where an answer ends the wait
    QTest::addColumn<QString>("problem");

    using Reply = SntpResponder::Reply;
    using std::chrono::years;
    const QList<Reply> good{Reply::Good};
    // A believable skew, well under a year, so that these rows can fail for nothing but the
    // scripted reply.
    const std::chrono::milliseconds tenMinutes = 600000ms;
    // An empty script means no reply at all; the expected text quotes the timeout of this row.
    QTest::newRow("silence") << QList<Reply>{} << tenMinutes << 300ms << QStringLiteral("no answer within 300 ms");
    // This reply ends the wait at once, unlike the merely unusable ones below, which are dropped
    // until their 300 ms run out.
    QTest::newRow("kiss-of-death") << QList<Reply>{Reply::KissOfDeath} << tenMinutes << 5000ms
                                   << QStringLiteral("kiss-of-death RATE");
    QTest::newRow("forged originate") << QList<Reply>{Reply::ForeignOriginate} << tenMinutes << 300ms
                                      << QStringLiteral("originate");
    // Mode 3 is the client's own mode, the one sent in the request; a server answers in mode 4.
    QTest::newRow("client mode") << QList<Reply>{Reply::WrongMode} << tenMinutes << 300ms << QStringLiteral("mode 3");
    QTest::newRow("no transmit time") << QList<Reply>{Reply::ZeroTransmit} << tenMinutes << 300ms
                                      << QStringLiteral("no transmit time");
    QTest::newRow("no receive time") << QList<Reply>{Reply::ZeroReceive} << tenMinutes << 300ms
                                     << QStringLiteral("no receive time");
    QTest::newRow("server not synchronised")
        << QList<Reply>{Reply::Unsynchronised} << tenMinutes << 300ms << QStringLiteral("not synchronised");
    // A clock years off is never believed, whichever way the 32-bit seconds wrap.
    QTest::newRow("a year and a day ahead") << good << std::chrono::milliseconds(std::chrono::days(366)) << 5000ms
                                            << QStringLiteral("366 days ahead of ours, more than a year");
    // chrono::years(30) is 30 mean years of 365.2425 days, about 10957 days. The fraction makes an
    // exact day count awkward, so the text is matched without it.
    QTest::newRow("a server in 1996") << good << std::chrono::duration_cast<std::chrono::milliseconds>(-years(30))
                                      << 5000ms << QStringLiteral("days behind ours, more than a year");
    // As in measurement_data(), 74 years exceed 2^31 s, so the problem must still say "ahead" and
    // not "behind".
    QTest::newRow("a server in 2100, past the 2036 wrap")
        << good << std::chrono::duration_cast<std::chrono::milliseconds>(years(74)) << 5000ms
        << QStringLiteral("days ahead of ours, more than a year");
}

void ClockRefreshTest::refusedAnswer()
{
    QFETCH(QList<SntpResponder::Reply>, script);
    QFETCH(std::chrono::milliseconds, skew);
    QFETCH(std::chrono::milliseconds, timeout);
    QFETCH(QString, problem);

    SntpResponder server;
    QVERIFY(server.isListening());
    server.setSkew(skew);
    server.setScript(script);
    RecordingClockSetter clock;
    muhe::ClockRefresh refresh(server.address(), clock);
    refresh.setReceiveTimeout(timeout);

    const muhe::ClockRefreshResult result = refresh.run();
    QVERIFY(!result.ok);
    QCOMPARE(result.text, QStringLiteral("刷新失败！"));
    // The row holds just a part of the problem text, so wording around it may change freely.
    QVERIFY2(result.problem.contains(problem), qPrintable(result.problem));
    // The core of the test: whatever the reason for refusal, the clock setter was not asked to
    // adjust anything.
    QCOMPARE(clock.adjustments().size(), 0);
}

void ClockRefreshTest::noRightToSetTheClock()
{
    SntpResponder server;
    QVERIFY(server.isListening());
    RecordingClockSetter clock(false);
    muhe::ClockRefresh refresh(server.address(), clock);
    refresh.setReceiveTimeout(5000ms);

    const muhe::ClockRefreshResult result = refresh.run();
    QVERIFY(!result.ok);
    QCOMPARE(result.text, QStringLiteral("刷新失败！"));
    QVERIFY2(result.problem.contains(QLatin1String("CAP_SYS_TIME")), qPrintable(result.problem));
}

void ClockRefreshTest::serverAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    // Without a port in the address, the standard NTP port 123 is filled in.
    QTest::newRow("host name") << QStringLiteral("pool.ntp.org") << true << QStringLiteral("pool.ntp.org") << 123;
    QTest::newRow("host and port") << QStringLiteral("127.0.0.1:1123") << true << QStringLiteral("127.0.0.1") << 1123;
    QTest::newRow("bracketed IPv6 and port") << QStringLiteral("[::1]:9") << true << QStringLiteral("::1") << 9;
    // Several colons without brackets are read as one IPv6 address, so the final ":1" must not be
    // taken for a port.
    QTest::newRow("bare IPv6") << QStringLiteral("fe80::1") << true << QStringLiteral("fe80::1") << 123;
    QTest::newRow("empty port") << QStringLiteral("host:") << false << QString() << 0;
    // 65536 is one more than a quint16 holds; a careless narrowing would turn it into port 0.
    QTest::newRow("port out of range") << QStringLiteral("host:65536") << false << QString() << 0;
    QTest::newRow("no host") << QStringLiteral(":123") << false << QString() << 0;
}

void ClockRefreshTest::serverAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, valid);
    QFETCH(QString, host);
    QFETCH(int, port);

    QString splitHost;
    quint16 splitPort = 0;
    QCOMPARE(muhe::splitServerAddress(address, &splitHost, &splitPort), valid);
    // For a rejected address the output arguments are not compared, so the host and port of those
    // rows are mere fillers.
    if (valid) {
        QCOMPARE(splitHost, host);
        QCOMPARE(int(splitPort), port);
    }
}

QTEST_GUILESS_MAIN(ClockRefreshTest)
#include "tst_clockrefresh.moc"
