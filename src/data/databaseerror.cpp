/*
 * Turns a Qt SQL error into one message, with the database's text before the driver's. The
 * driver's text is left out when the database's already contains it.
 */
#include "data/databaseerror.h"

namespace muhe {

namespace {

QString describe(const QSqlError& error)
{
    const QString database = error.databaseText().trimmed();
    const QString driver = error.driverText().trimmed();
    if (database.isEmpty())
        return driver;
    if (driver.isEmpty() || database.contains(driver))
        return database;
    return database + QLatin1Char(' ') + driver;
}

} // namespace

DatabaseError::DatabaseError(const QString& message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{}

DatabaseError::DatabaseError(const QSqlError& error)
    : DatabaseError(describe(error))
{}

} // namespace muhe
