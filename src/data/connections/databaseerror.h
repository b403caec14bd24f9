#pragma once

#include <QList>
#include <QSqlError>
#include <QString>

#include <stdexcept>

namespace muhe {

// An error of the database layer, carrying the driver's text for the person who reads it and the
// server's error numbers, when it gave any (18456, 4060, ...).
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const QString& message, QList<int> nativeErrors = {});
    explicit DatabaseError(const QSqlError& error);

    const QString& message() const { return m_message; }
    const QList<int>& nativeErrors() const { return m_nativeErrors; }

private:
    QString m_message;
    QList<int> m_nativeErrors;
};

} // namespace muhe
