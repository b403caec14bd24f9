#pragma once

#include "columntype.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace muhe::standin {

class SqliteStatement;
class TdsWriter;

// Rows of one result, kept whole so that every column gets one TDS type that fits all its values:
// the declared column type where the values allow it, else a type that holds them all.
class ResultSet {
public:
    // Steps the statement to its end; the SQLite code of the last step (SQLITE_DONE when all went well).
    int read(SqliteStatement& statement);

    // A result made by the server itself, with fixed column types.
    void setColumns(const QStringList& names, const QList<ColumnType>& types);
    void addRow(const QVariantList& values) { m_rows.append(values); }

    int columnCount() const { return static_cast<int>(m_names.size()); }
    qsizetype rowCount() const { return m_rows.size(); }

    // COLMETADATA followed by one ROW token per row; (max) values longer than `textSize` bytes
    // (SET TEXTSIZE; 0 for no limit) are cut there, as SQL Server cuts them.
    void write(TdsWriter& out, int textSize = 0) const;

    // The type of a column with the given declared SQLite type and values.
    static ColumnType typeFor(const QString& declaredType, const QList<QVariant>& values);

private:
    QStringList m_names;
    QStringList m_declaredTypes;
    QList<ColumnType> m_types; // fixed types; empty when they come from the values
    QList<QVariantList> m_rows;
};

} // namespace muhe::standin
