/*
 * Walks a message with a position that moves only after a bounds check. A failure is sticky: later
 * reads return zero or empty and leave the position alone. The message is held by reference, so it
 * must outlive the reader.
 */
#include "tdsreader.h"

#include <QtEndian>

#include <cstring>

namespace muhe::standin {

TdsReader::TdsReader(const QByteArray& data, int offset)
    : m_data(data)
    , m_pos(offset)
{
    if (offset < 0 || offset > data.size())
        m_ok = false;
}

bool TdsReader::take(qsizetype count)
{
    // Comparing with the bytes left, instead of adding count to m_pos, cannot overflow. At
    // position 6 of 8, a count of 2 passes and 3 fails.
    if (!m_ok || count < 0 || count > m_data.size() - m_pos) {
        m_ok = false;
        return false;
    }
    return true;
}

quint8 TdsReader::u8()
{
    if (!take(1))
        return 0;
    return static_cast<quint8>(m_data[m_pos++]);
}

quint16 TdsReader::u16()
{
    if (!take(2))
        return 0;
    const auto v = qFromLittleEndian<quint16>(m_data.constData() + m_pos);
    m_pos += 2;
    return v;
}

quint32 TdsReader::u32()
{
    if (!take(4))
        return 0;
    const auto v = qFromLittleEndian<quint32>(m_data.constData() + m_pos);
    m_pos += 4;
    return v;
}

quint64 TdsReader::u64()
{
    if (!take(8))
        return 0;
    const auto v = qFromLittleEndian<quint64>(m_data.constData() + m_pos);
    m_pos += 8;
    return v;
}

double TdsReader::f64()
{
    const quint64 bits = u64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

float TdsReader::f32()
{
    const quint32 bits = u32();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

QByteArray TdsReader::bytes(qsizetype count)
{
    if (!take(count))
        return {};
    QByteArray v = m_data.mid(m_pos, count);
    m_pos += count;
    return v;
}

QString TdsReader::ucs2(qsizetype characters)
{
    // Halving the rest bounds the count before it is doubled below, so a huge count cannot
    // overflow. With 5 bytes left, 2 characters fit.
    if (characters < 0 || characters > (m_data.size() - m_pos) / 2) {
        m_ok = false;
        return {};
    }
    if (!take(characters * 2))
        return {};
    QString v(characters, Qt::Uninitialized);
    const char* src = m_data.constData() + m_pos;
    for (qsizetype i = 0; i < characters; ++i)
        v[i] = QChar(qFromLittleEndian<quint16>(src + 2 * i));
    m_pos += characters * 2;
    return v;
}

void TdsReader::skip(qsizetype count)
{
    if (take(count))
        m_pos += count;
}

quint8 TdsReader::peek() const
{
    // Peeking at the end does not fail the reader, so a 0 can mean a zero byte or no byte.
    if (!m_ok || m_pos >= m_data.size())
        return 0;
    return static_cast<quint8>(m_data[m_pos]);
}

} // namespace muhe::standin
