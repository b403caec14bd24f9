#include "appfixture.h"

#include "app/dailylog.h"
#include "data/config/dbconfigstore.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

namespace muhe::test {

namespace {

// A log file decoded unit by unit, so that the byte-order marks stay in the text.
QString decodedFile(const QString& path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = in.readAll();
    // Two bytes make one QChar in the machine's byte order: 10 bytes give 5 characters, and an odd
    // last byte is left out. The constructor copies the characters, so the result does not depend
    // on `bytes`.
    return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
}

} // namespace

AppFixture::AppFixture()
{
    context.applyStartupDefaults(dir.path());
}

void AppFixture::createConfigDatabase() const
{
    const QString error = createLocalConfigDatabase(file(QStringLiteral("srvdbcfg.db")));
    if (!error.isEmpty())
        qFatal("cannot create srvdbcfg.db: %s", qPrintable(error));
}

void AppFixture::createConfigDatabase(quint16 erpPort, const QString& erpPassword) const
{
    createConfigDatabase();
    // No columns are named, so the nine values have to follow the column order of the table. The
    // port fills %1 first, then the password fills %2.
    execConfigSql({QStringLiteral("insert into DBConfig values ('127.0.0.1,%1', 'SYS', 'sa', '%2', 'acc', 'pw', '01', "
                                  "'【沐禾】', 0)")
                       .arg(erpPort)
                       .arg(erpPassword)});
}

void AppFixture::execConfigSql(const QStringList& statements) const
{
    const QString name = QStringLiteral("fixture-config-sql");
    {
        // The inner block ends the life of `db` and the queries before removeDatabase(), which
        // expects that nothing uses the connection any more.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file(QStringLiteral("srvdbcfg.db")));
        if (!db.open())
            qFatal("cannot open srvdbcfg.db: %s", qPrintable(db.lastError().text()));
        for (const QString& statement : statements) {
            QSqlQuery query(db);
            if (!query.exec(statement))
                qFatal("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QList<QVariantMap> AppFixture::configRows() const
{
    QList<QVariantMap> rows;
    const QString name = QStringLiteral("fixture-config-rows");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file(QStringLiteral("srvdbcfg.db")));
        if (!db.open())
            qFatal("cannot open srvdbcfg.db: %s", qPrintable(db.lastError().text()));
        QSqlQuery query(db);
        // The order makes the result repeatable, so that a test can address a row by its index.
        if (!query.exec(QStringLiteral("select * from DBConfig order by rowid")))
            qFatal("cannot read DBConfig: %s", qPrintable(query.lastError().text()));
        while (query.next()) {
            QVariantMap row;
            const QSqlRecord record = query.record();
            for (int i = 0; i < record.count(); ++i)
                row.insert(record.fieldName(i), record.value(i));
            rows.append(row);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

void AppFixture::writeFile(const QString& name, const QByteArray& bytes) const
{
    QFile out(file(name));
    // A short write counts as a failure too, so a test does not go on with half a file.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(name));
}

QByteArray AppFixture::readFile(const QString& name) const
{
    QFile in(file(name));
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

QString AppFixture::errorLog() const
{
    // The date is taken at the time of the call, so after midnight this looks at the new day's
    // file.
    return decodedFile(dailyLogPath(dir.path(), QStringLiteral("ErrorLog"), QDate::currentDate()));
}

QString AppFixture::errorLogText() const
{
    QString text;
    const QDir folder(file(QStringLiteral("ErrorLog")));
    // Sorting by name fixes the order in which the files are joined. A missing folder lists no
    // files and gives an empty text.
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name))
        text += decodedFile(folder.filePath(name));
    // The marks can stand before every line and not just at the start of a file, so they are
    // removed throughout the text.
    return text.remove(QChar(0xFEFF));
}

} // namespace muhe::test
