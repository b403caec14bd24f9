#pragma once

#include <QString>
#include <QVariant>

#include <memory>

struct sqlite3;

namespace muhe::standin {

// One open SQLite connection to a database file, set up for many connections at once: write-ahead
// log, a busy time-out, and the T-SQL functions the ERP's queries use (object_id, getdate, len).
class SqliteDb {
public:
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    // Null with `error` set when the file cannot be opened (or, without `create`, does not exist).
    static std::unique_ptr<SqliteDb> open(const QString& path, bool create, QString* error);

    sqlite3* handle() const { return m_db; }
    // Runs one or more statements, discarding rows.
    bool exec(const QString& sql, QString* error = nullptr);
    bool inTransaction() const;
    QString errorMessage() const;

private:
    explicit SqliteDb(sqlite3* db);

    sqlite3* m_db;
};

} // namespace muhe::standin
