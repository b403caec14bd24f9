#pragma once

#include <QByteArray>
#include <QString>

namespace muhe::standin {

// Reads little-endian TDS fields from a message. Reading past the end never touches memory outside
// the message: it yields zeros and marks the reader failed, so a parser checks ok() once at the end.
class TdsReader {
public:
    explicit TdsReader(const QByteArray& data, int offset = 0);

    quint8 u8();
    quint16 u16();
    quint32 u32();
    quint64 u64();
    qint32 i32() { return static_cast<qint32>(u32()); }
    qint64 i64() { return static_cast<qint64>(u64()); }
    double f64();
    float f32();
    QByteArray bytes(qsizetype count);
    QString ucs2(qsizetype characters);
    QString bVarChar() { return ucs2(u8()); }
    QString usVarChar() { return ucs2(u16()); }
    void skip(qsizetype count);

    quint8 peek() const;
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_pos >= m_data.size(); }
    qsizetype position() const { return m_pos; }
    qsizetype remaining() const { return m_ok ? m_data.size() - m_pos : 0; }
    void fail() { m_ok = false; }

private:
    bool take(qsizetype count);

    const QByteArray& m_data;
    qsizetype m_pos;
    bool m_ok = true;
};

} // namespace muhe::standin
