/*
 * Checks that passwords are masked as *** in messages and connection strings while the rest of the
 * text stays as it was. The rows cover two grounds for masking, a password keyword followed by its
 * value and the known secret standing between marks, along with near misses that must stay
 * untouched.
 */
#include "data/connections/secretredaction.h"

#include <QTest>

using namespace muhe;

class TestSecretRedaction : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withoutSecret_data();
    void withoutSecret();
};

void TestSecretRedaction::withoutSecret_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing to hide") << QStringLiteral("Unknown host machine name.") << QStringLiteral("Erp#2026")
                                     << QStringLiteral("Unknown host machine name.");
    QTest::newRow("the password quoted") << QStringLiteral("login with 'Erp#2026' refused")
                                         << QStringLiteral("Erp#2026") << QStringLiteral("login with '***' refused");
    // The mask ends at the semicolon, so the attributes after the password remain readable.
    QTest::newRow("a connection string")
        << QStringLiteral("bad attribute in DRIVER={SQL Server};SERVER=h;UID=sa;PWD=Erp#2026;TDS_Version=7.4;")
        << QStringLiteral("Erp#2026")
        << QStringLiteral("bad attribute in DRIVER={SQL Server};SERVER=h;UID=sa;PWD=***;TDS_Version=7.4;");
    // The braces make {a;b=c} a single value: stopping at its inner semicolon would leave "b=c}"
    // in the text. The keyword counts in lower case, and the spaces around the equals sign are
    // kept.
    QTest::newRow("a braced value, another password")
        << QStringLiteral("DRIVER={SQL Server};pwd = {a;b=c};DATABASE=X;") << QString()
        << QStringLiteral("DRIVER={SQL Server};pwd = ***;DATABASE=X;");
    QTest::newRow("at the end") << QStringLiteral("UID=sa;PWD=x") << QString() << QStringLiteral("UID=sa;PWD=***");
    // PWD at the end of a longer word is not the keyword, with or without a value after it.
    QTest::newRow("not a keyword") << QStringLiteral("SQLPWD=no, NEWPWD") << QString()
                                   << QStringLiteral("SQLPWD=no, NEWPWD");
    // The value after the keyword is masked, but the same letter in "Server" and "Database" stays.
    QTest::newRow("Password keyword") << QStringLiteral("Server=h;Password = e;Database=x") << QStringLiteral("e")
                                      << QStringLiteral("Server=h;Password = ***;Database=x");
    // Masking every "e" would garble the message and show where the password's letter stands.
    const QString driverMessage =
        QStringLiteral("[FreeTDS][SQL Server]Unable to connect: Adaptive Server is unavailable or does not exist");
    QTest::newRow("one-letter password in a driver message") << driverMessage << QStringLiteral("e") << driverMessage;
    const QString loginMessage = QStringLiteral("[FreeTDS][SQL Server]Login failed for user 'sa'. (State 1, Line 1)");
    QTest::newRow("one-digit password in a driver message") << loginMessage << QStringLiteral("1") << loginMessage;
    // In "[SQL Server]" the word has a bracket on one side only, which is not enough to count as
    // quoted.
    QTest::newRow("a word of the message, not quoted as a whole")
        << QStringLiteral("[SQL Server]Unable to connect") << QStringLiteral("Server")
        << QStringLiteral("[SQL Server]Unable to connect");
    QTest::newRow("one-letter password quoted") << QStringLiteral("bad password 'e' for 'sa'") << QStringLiteral("e")
                                                << QStringLiteral("bad password '***' for 'sa'");
    // Curly quotes, parentheses and square brackets count as marks too, and all three occurrences
    // are masked.
    QTest::newRow("quoted twice, in other marks")
        << QStringLiteral("“x1”, (x1) and [x1]") << QStringLiteral("x1") << QStringLiteral("“***”, (***) and [***]");
}

void TestSecretRedaction::withoutSecret()
{
    QFETCH(QString, text);
    QFETCH(QString, secret);
    QFETCH(QString, expected);
    // The namespace is needed: inside this class the plain name finds the test slot, which takes
    // no arguments and hides the function under test.
    QCOMPARE(muhe::withoutSecret(text, secret), expected);
}

QTEST_GUILESS_MAIN(TestSecretRedaction)
#include "tst_secretredaction.moc"
