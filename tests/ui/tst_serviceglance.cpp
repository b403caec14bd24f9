#include "ui/serviceglance.h"

#include <QTest>

using namespace muhe;

namespace {

JournalRow row(JournalKind kind, const QString& remark = QString())
{
    JournalRow made;
    made.kind = kind;
    made.account = QStringLiteral("总公司");
    made.number = QStringLiteral("138");
    made.remark = remark;
    return made;
}

} // namespace

class TestServiceGlance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void statesAndNoticesOfARun_data();
    void statesAndNoticesOfARun();
    void lowBalanceIsSaidOncePerFall_data();
    void lowBalanceIsSaidOncePerFall();
};

// Events as letters: S 成功, F 失败, E 读取数据错误, Q 数据为空！, R 启动, O the switch off, N the
// switch on. `states` gives the state after each (o off, n on, f failing), `notices` the titles
// said, in order.
void TestServiceGlance::statesAndNoticesOfARun_data()
{
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("states");
    QTest::addColumn<QStringList>("notices");
    const QString failing = QStringLiteral("短信发送失败"), erp = QStringLiteral("无法连接ERP数据库");
    QTest::newRow("sending") << QStringLiteral("NRSS") << QStringLiteral("nnnn") << QStringList();
    QTest::newRow("failures said once") << QStringLiteral("NSFFF") << QStringLiteral("nnfff") << QStringList{failing};
    QTest::newRow("a success ends it, the next failure is said")
        << QStringLiteral("NFSF") << QStringLiteral("nfnf") << QStringList{failing, failing};
    QTest::newRow("ERP lost, then its queue read again")
        << QStringLiteral("NEEQ") << QStringLiteral("nffn") << QStringList{erp};
    QTest::newRow("switched off while failing")
        << QStringLiteral("NFON") << QStringLiteral("nfon") << QStringList{failing};
    QTest::newRow("off: no failure state") << QStringLiteral("F") << QStringLiteral("o") << QStringList{failing};
}

void TestServiceGlance::statesAndNoticesOfARun()
{
    QFETCH(QString, events);
    QFETCH(QString, states);
    QFETCH(QStringList, notices);
    ServiceGlance glance;
    QString seen;
    QStringList said;
    for (const QChar event : events) {
        std::optional<ServiceGlance::Notice> notice;
        switch (event.toLatin1()) {
        case 'S':
            notice = glance.onRow(row(JournalKind::Success));
            break;
        case 'F':
            notice = glance.onRow(row(JournalKind::Failure, QStringLiteral("余额不足")));
            break;
        case 'E':
            notice = glance.onRow(row(JournalKind::Reminder, QStringLiteral("读取数据错误")));
            break;
        case 'Q':
            notice = glance.onRow(row(JournalKind::Reminder, QStringLiteral("数据为空！")));
            break;
        case 'R':
            notice = glance.onRow(row(JournalKind::Started));
            break;
        case 'O':
            glance.setServiceOn(false);
            break;
        case 'N':
            glance.setServiceOn(true);
            break;
        }
        if (notice)
            said.append(notice->title);
        seen += QLatin1Char("onf"[static_cast<int>(glance.state())]);
    }
    QCOMPARE(seen, states);
    QCOMPARE(said, notices);
}

void TestServiceGlance::lowBalanceIsSaidOncePerFall_data()
{
    QTest::addColumn<int>("lowBalance");
    QTest::addColumn<QStringList>("balances");
    QTest::addColumn<int>("notices");
    QTest::newRow("below, once") << 100
                                 << QStringList{QStringLiteral("500"), QStringLiteral("99"), QStringLiteral("98"),
                                                QStringLiteral("未知"), QStringLiteral("50")}
                                 << 1;
    QTest::newRow("up again and down again")
        << 100 << QStringList{QStringLiteral("99"), QStringLiteral("100"), QStringLiteral("99")} << 2;
    QTest::newRow("0: never") << 0 << QStringList{QStringLiteral("0"), QStringLiteral("-5")} << 0;
    QTest::newRow("not a number") << 100
                                  << QStringList{QStringLiteral("未知"), QStringLiteral(""), QStringLiteral("12a")}
                                  << 0;
}

void TestServiceGlance::lowBalanceIsSaidOncePerFall()
{
    QFETCH(int, lowBalance);
    QFETCH(QStringList, balances);
    QFETCH(int, notices);
    ServiceGlance glance(lowBalance);
    int said = 0;
    for (const QString& balance : balances) {
        if (const auto notice = glance.onBalance(balance)) {
            ++said;
            QVERIFY(notice->text.contains(balance));
        }
    }
    QCOMPARE(said, notices);
}

QTEST_GUILESS_MAIN(TestServiceGlance)
#include "tst_serviceglance.moc"
