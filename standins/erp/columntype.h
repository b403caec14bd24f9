#pragma once

#include <QVariant>

namespace muhe::standin {

class TdsWriter;

// How one result column or output parameter travels: the TDS type it announces and how its
// values are written. Values are null QVariants, qlonglong, double, QString or QByteArray; a value of
// another kind is converted to the column's kind.
struct ColumnType {
    // Text is nvarchar (UTF-16); AnsiText is varchar in the server collation's code page 936.
    enum class Kind { Int, Float, Bit, Text, AnsiText, Binary };

    Kind kind = Kind::Text;
    int intBytes = 4;    // Int: 2, 4 or 8
    int maxBytes = 8000; // Text, AnsiText, Binary: announced maximum; 0 for (max), whose values go in chunks

    static ColumnType integer(int bytes) { return {Kind::Int, bytes, 0}; }
    static ColumnType floating() { return {Kind::Float, 8, 0}; }
    static ColumnType text(int maxBytes) { return {Kind::Text, 0, maxBytes}; }
    static ColumnType ansiText(int maxBytes) { return {Kind::AnsiText, 0, maxBytes}; }

    void writeTypeInfo(TdsWriter& out) const;
    // A (max) value goes out as its first `textSize` bytes at most (0: whole).
    void writeValue(TdsWriter& out, const QVariant& value, int textSize = 0) const;
};

} // namespace muhe::standin
