/*
 * Carries Qt values into and out of a prepared SQLite statement. The order of use is prepare(),
 * bind() for the parameters, step() until it stops giving rows, and value() for the columns of the
 * current row. Parameters count from 1, columns from 0.
 */
#include "sqlitestatement.h"

#include <sqlite3.h>

namespace muhe::standin {

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

bool SqliteStatement::prepare(sqlite3* db, const QByteArray& sql, QByteArray* tail)
{
    // Lets the object be prepared again without leaking the earlier statement; finalising null
    // does nothing.
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    const char* rest = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.constData(), static_cast<int>(sql.size()), &m_stmt, &rest);
    // `rest` points into `sql`, so the tail is copied out with the length that remains. For
    // "select 1; select 2" (18 bytes) it starts at 9 and the tail has 9 bytes.
    if (tail)
        *tail = rest ? QByteArray(rest, sql.size() - (rest - sql.constData())) : QByteArray();
    return rc == SQLITE_OK;
}

void SqliteStatement::bind(int index, const QVariant& value)
{
    if (value.isNull()) {
        sqlite3_bind_null(m_stmt, index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        sqlite3_bind_int64(m_stmt, index, value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(m_stmt, index, value.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // `bytes` ends with this block, so SQLite must take its own copy.
        sqlite3_bind_blob64(m_stmt, index, bytes.constData(), static_cast<sqlite3_uint64>(bytes.size()),
                            SQLITE_TRANSIENT);
        break;
    }
    default: {
        // A null QString is an empty text, not NULL (its data pointer may be null).
        const QString text = value.toString();
        const void* data = text.isNull() ? static_cast<const void*>(u"") : static_cast<const void*>(text.utf16());
        // The length is in bytes, two for each UTF-16 unit: "abc" passes 6.
        sqlite3_bind_text16(m_stmt, index, data, static_cast<int>(text.size() * 2), SQLITE_TRANSIENT);
        break;
    }
    }
}

int SqliteStatement::step()
{
    return sqlite3_step(m_stmt);
}

int SqliteStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QVariant SqliteStatement::value(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return qlonglong{sqlite3_column_int64(m_stmt, column)};
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_stmt, column);
    case SQLITE_TEXT: {
        const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(m_stmt, column));
        // Asked after the text, since that call may first convert the value to UTF-16.
        const int bytes = sqlite3_column_bytes16(m_stmt, column);
        return QString::fromUtf16(text, bytes / 2);
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
        return QByteArray(data, sqlite3_column_bytes(m_stmt, column));
    }
    // NULL becomes an invalid QVariant, which bind() turns back into NULL.
    default:
        return {};
    }
}

void SqliteStatement::reset()
{
    // Bound values survive a reset.
    sqlite3_reset(m_stmt);
}

} // namespace muhe::standin
