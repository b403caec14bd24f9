#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

namespace muhe::standin {

// A prepared statement; finalised when destroyed.
class SqliteStatement {
public:
    SqliteStatement() = default;
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Prepares the first statement of `sql`; `tail` receives the UTF-8 bytes that follow it.
    bool prepare(sqlite3* db, const QByteArray& sql, QByteArray* tail = nullptr);
    bool prepare(sqlite3* db, const QString& sql) { return prepare(db, sql.toUtf8()); }
    sqlite3_stmt* handle() const { return m_stmt; }
    bool isNull() const { return m_stmt == nullptr; }

    // Binds null, integers, doubles, texts and byte arrays; other kinds as their text.
    void bind(int index, const QVariant& value);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    int columnCount() const;
    QVariant value(int column) const;
    void reset();

private:
    sqlite3_stmt* m_stmt = nullptr;
};

} // namespace muhe::standin
