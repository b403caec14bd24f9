#pragma once

#include <QString>

struct sqlite3;

namespace muhe::standin {

// An error as the client sees it: SQL Server's number, state and severity with a message.
struct SqlError {
    int number = 50000;
    int state = 1;
    int severity = 16;
    QString message;

    // The connection's last SQLite error, numbered as SQL Server numbers the same fault.
    static SqlError fromSqlite(sqlite3* db);
    static SqlError syntax(const QString& message) { return {102, 1, 16, message}; }
    static SqlError general(const QString& message) { return {50000, 1, 16, message}; }
};

} // namespace muhe::standin
