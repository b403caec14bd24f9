#pragma once

#include <QSql>
#include <QString>
#include <QVariant>

#include <sql.h>
#include <sqlext.h>

#include <vector>

namespace muhe {

// The bound parameters of one execution: the buffers that ODBC reads the values from (and writes
// output values into) must live until the statement has run. Texts go as UTF-16 (nvarchar), so
// that every character arrives as it is whatever its length.
class OdbcParameters {
public:
    // Binds `values` to the statement's markers in order; `types` gives each one's direction.
    // False with `error` set when the driver refuses one.
    bool bind(SQLHSTMT statement, const QVariantList& values, const QList<QSql::ParamType>& types, QString* error);
    // Copies the output and input-output values back into `values`.
    void readOutputs(QVariantList& values) const;

private:
    struct Slot {
        QMetaType type;
        bool output = false;
        SQLSMALLINT cType = SQL_C_CHAR;
        std::vector<char> buffer;
        SQLLEN indicator = 0;
    };

    std::vector<Slot> m_slots;
};

} // namespace muhe
