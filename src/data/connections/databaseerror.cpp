#include "data/connections/databaseerror.h"

namespace muhe {

namespace {

// The Qt driver's words (in Chinese where Qt's translations have them) say what failed; the
// database's or the ODBC driver's own words follow after a colon, as they are.
QString describe(const QSqlError& error)
{
    const QString database = error.databaseText().trimmed();
    const QString driver = error.driverText().trimmed();
    if (database.isEmpty())
        return driver;
    if (driver.isEmpty() || database.contains(driver))
        return database;
    return driver + QStringLiteral("：") + database;
}

QList<int> numbersOf(const QString& nativeErrorCode)
{
    QList<int> numbers;
    for (const QString& part : nativeErrorCode.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int number = part.toInt(&ok);
        if (ok)
            numbers.append(number);
    }
    return numbers;
}

} // namespace

DatabaseError::DatabaseError(const QString& message, QList<int> nativeErrors)
    : std::runtime_error(message.toStdString())
    , m_message(message)
    , m_nativeErrors(std::move(nativeErrors))
{}

DatabaseError::DatabaseError(const QSqlError& error)
    : DatabaseError(describe(error), numbersOf(error.nativeErrorCode()))
{}

} // namespace muhe
