#pragma once

#include <QSqlError>
#include <QString>

#include <stdexcept>

namespace muhe {

// An error of the database layer, carrying the driver's text for the person who reads it.
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const QString& message);
    explicit DatabaseError(const QSqlError& error);

    const QString& message() const { return m_message; }

private:
    QString m_message;
};

} // namespace muhe
