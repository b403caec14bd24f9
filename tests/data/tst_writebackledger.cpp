#include "data/connections/databaseerror.h"
#include "data/erp/writebackledger.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace muhe;

class TestWriteBackLedger : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void entriesAreDurableAndExact();
    void fifoInItsPlaceIsRefused();
};

void TestWriteBackLedger::entriesAreDurableAndExact()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(kWriteBackLedgerFile));
    const ErpQueueId a{QStringLiteral("127.0.0.1,1433"), QStringLiteral("KEL_A")};
    const ErpQueueId b{QStringLiteral("127.0.0.1,1433"), QStringLiteral("KEL_B")};
    // Whatever a queue row holds comes back unchanged: line breaks, NUL, a lone surrogate.
    const QString odd = QStringLiteral("验证码\r\n") + QChar(0) + QChar(0xD800) + QStringLiteral("😀");
    {
        WriteBackLedger ledger(path);
        QVERIFY(!ledger.find(a, 1));
        QVERIFY(ledger.entries().isEmpty());
        QVERIFY(!QFile::exists(path)); // reading creates nothing

        const mode_t previousMask = ::umask(0);
        ledger.add({a, 1, QStringLiteral("13800000001"), odd});
        ::umask(previousMask);
        ledger.add({b, 1, QStringLiteral("13900000001"), QStringLiteral("乙")});
        ledger.add({a, 2, QStringLiteral("13800000002"), QStringLiteral("旧")});
        ledger.add({a, 2, QStringLiteral("13700000002"), QStringLiteral("新")});
        // The files beside it while it is open hold the same texts: as private as the file.
        for (const QString& companion : {path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
            struct stat info {};
            QCOMPARE(::stat(QFile::encodeName(companion).constData(), &info), 0);
            QCOMPARE(info.st_mode & 0777, 0600u);
        }
    }
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u);

    // What another object (another process) finds in the file.
    WriteBackLedger ledger(path);
    QCOMPARE(ledger.entries().size(), 3);
    QCOMPARE(ledger.find(a, 1)->content, odd);
    QCOMPARE(ledger.find(a, 2)->mobile, QStringLiteral("13700000002"));
    QCOMPARE(ledger.find(b, 1)->content, QStringLiteral("乙"));
    QVERIFY(!ledger.find(b, 2));

    ledger.remove(a, 1);
    QVERIFY(!ledger.find(a, 1));
    QVERIFY(ledger.find(b, 1));
    // Only the rows below the lowest pending one have left the queue; queues are kept apart.
    ledger.add({a, 1, QStringLiteral("13800000001"), odd});
    QCOMPARE(ledger.forgetLeftRows(a, 2), 1);
    QCOMPARE(ledger.forgetLeftRows(a, 2), 0);
    QVERIFY(ledger.find(a, 2));
    QCOMPARE(ledger.forgetLeftRows(a, std::nullopt), 1);
    QCOMPARE(ledger.entries().size(), 1);
    QVERIFY(ledger.find(b, 1));

    // Answers taken together go in together, and out together once written back.
    ledger.addAll({{a, 5, QStringLiteral("13800000005"), QStringLiteral("五")},
                   {a, 6, QStringLiteral("13800000006"), QStringLiteral("六")},
                   {a, 7, QStringLiteral("13800000007"), odd}});
    QCOMPARE(WriteBackLedger(path).entries().size(), 4);
    ledger.removeAll(a, {5, 7});
    QVERIFY(!ledger.find(a, 5) && !ledger.find(a, 7));
    QCOMPARE(ledger.find(a, 6)->content, QStringLiteral("六"));
    QVERIFY(ledger.find(b, 1));
}

// A FIFO where the ledger belongs would hold SQLite's first read, and with it the worker, for good.
void TestWriteBackLedger::fifoInItsPlaceIsRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(kWriteBackLedgerFile));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    WriteBackLedger ledger(path);
    const ErpQueueId a{QStringLiteral("127.0.0.1,1433"), QStringLiteral("KEL_A")};
    for (const bool adding : {false, true}) {
        try {
            if (adding)
                ledger.add({a, 1, QStringLiteral("13800000001"), QStringLiteral("甲")});
            else
                ledger.entries();
            QFAIL("a FIFO was taken for the ledger");
        } catch (const DatabaseError& error) {
            QVERIFY2(error.message().contains(QStringLiteral("是 FIFO")), qPrintable(error.message()));
        }
    }
}

QTEST_GUILESS_MAIN(TestWriteBackLedger)
#include "tst_writebackledger.moc"
