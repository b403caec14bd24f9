/*
 * Appends TDS tokens to one growing buffer, integers in little-endian order whatever the host's.
 * Tokens whose length is known only afterwards are written with a zero length that patchU16()
 * fills in. done() remembers where the last closing DONE begins, so that finishReply(), called
 * after the last token, can change its status in place. clear() readies the writer for another
 * reply.
 */
#include "tdswriter.h"

#include <QtEndian>

#include <cstring>

namespace muhe::standin {

namespace {

const QString& serverName()
{
    static const QString name = QStringLiteral("ERPSTANDIN");
    return name;
}

} // namespace

void TdsWriter::u16(quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    m_buffer.append(b, 2);
}

void TdsWriter::u32(quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    m_buffer.append(b, 4);
}

void TdsWriter::u64(quint64 v)
{
    char b[8];
    qToLittleEndian(v, b);
    m_buffer.append(b, 8);
}

void TdsWriter::f64(double v)
{
    // Copies the bit pattern, so that the double goes out in the same byte order as an integer of
    // its size.
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    u64(bits);
}

void TdsWriter::ucs2(const QString& text)
{
    const qsizetype start = m_buffer.size();
    // Grows the buffer once and fills it in place; dst is taken after the resize, which may move
    // the data.
    m_buffer.resize(start + text.size() * 2);
    char* dst = m_buffer.data() + start;
    const QChar* src = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian(src[i].unicode(), dst + 2 * i);
}

void TdsWriter::bVarChar(const QString& text)
{
    // Cut before counting, so that the one-byte prefix matches what follows: 300 characters become
    // a prefix of 255 and 510 bytes.
    const QString cut = text.left(255);
    u8(static_cast<quint8>(cut.size()));
    ucs2(cut);
}

void TdsWriter::usVarChar(const QString& text)
{
    const QString cut = text.left(65535);
    u16(static_cast<quint16>(cut.size()));
    ucs2(cut);
}

void TdsWriter::patchU16(qsizetype offset, quint16 v)
{
    // Overwrites two bytes that must already be in the buffer; the size does not change.
    qToLittleEndian(v, m_buffer.data() + offset);
}

void TdsWriter::message(tds::Token token, qint32 number, quint8 state, quint8 severity, const QString& text,
                        const QString& procedure, qint32 line)
{
    u8(static_cast<quint8>(token));
    const qsizetype lengthAt = m_buffer.size();
    u16(0);
    i32(number);
    u8(state);
    u8(severity);
    usVarChar(text);
    bVarChar(serverName());
    bVarChar(procedure);
    i32(line);
    // The length leaves out the token byte and the length field itself, hence the 2. For the text
    // "abc" and no procedure it is 4 + 1 + 1 + 8 + 21 + 1 + 4 = 40, the 21 being the server name
    // with its prefix.
    patchU16(lengthAt, static_cast<quint16>(m_buffer.size() - lengthAt - 2));
}

void TdsWriter::error(qint32 number, quint8 state, quint8 severity, const QString& text, const QString& procedure,
                      qint32 line)
{
    message(tds::Token::Error, number, state, severity, text, procedure, line);
}

void TdsWriter::envChange(tds::EnvChange type, const QString& newValue, const QString& oldValue)
{
    u8(static_cast<quint8>(tds::Token::EnvChange));
    const qsizetype lengthAt = m_buffer.size();
    u16(0);
    u8(static_cast<quint8>(type));
    bVarChar(newValue);
    bVarChar(oldValue);
    patchU16(lengthAt, static_cast<quint16>(m_buffer.size() - lengthAt - 2));
}

void TdsWriter::envChangeBytes(tds::EnvChange type, const QByteArray& newValue, const QByteArray& oldValue)
{
    u8(static_cast<quint8>(tds::Token::EnvChange));
    // Counts the type, two length bytes and both values: 8 new bytes and no old ones give 11.
    // Nothing is cut here, so neither value may exceed 255 bytes.
    u16(static_cast<quint16>(1 + 1 + newValue.size() + 1 + oldValue.size()));
    u8(static_cast<quint8>(type));
    u8(static_cast<quint8>(newValue.size()));
    raw(newValue);
    u8(static_cast<quint8>(oldValue.size()));
    raw(oldValue);
}

void TdsWriter::loginAck(const QString& programName, quint32 programVersion, quint32 tdsVersion)
{
    u8(static_cast<quint8>(tds::Token::LoginAck));
    const qsizetype lengthAt = m_buffer.size();
    u16(0);
    u8(1); // the client speaks T-SQL
    char version[4];
    // The TDS version and the program version go out big-endian, unlike the other integers, so
    // u32() would reverse them.
    qToBigEndian(tdsVersion, version);
    raw(version, 4);
    bVarChar(programName);
    char program[4];
    qToBigEndian(programVersion, program);
    raw(program, 4);
    patchU16(lengthAt, static_cast<quint16>(m_buffer.size() - lengthAt - 2));
}

void TdsWriter::returnStatus(qint32 status)
{
    u8(static_cast<quint8>(tds::Token::ReturnStatus));
    i32(status);
    m_lastReturnStatus = status;
}

void TdsWriter::done(tds::Token token, quint16 status, tds::Command command, quint64 rows)
{
    // A DONEINPROC ends a statement inside a procedure and not the reply, so it is not the one
    // finishReply() should change.
    if (token != tds::Token::DoneInProc)
        m_lastDone = m_buffer.size();
    u8(static_cast<quint8>(token));
    u16(status);
    u16(static_cast<quint16>(command));
    u64(rows);
}

void TdsWriter::finishReply()
{
    if (m_lastDone < 0)
        return;
    // The status follows the one-byte token, low byte first, and DoneMore lies in that low byte.
    auto* status = reinterpret_cast<uchar*>(m_buffer.data() + m_lastDone + 1);
    status[0] = static_cast<uchar>(status[0] & ~tds::DoneMore);
}

void TdsWriter::clear()
{
    m_buffer.clear();
    // The offset pointed into the old contents; left in place, it would make finishReply() write
    // into an empty or unrelated buffer.
    m_lastDone = -1;
    m_lastReturnStatus = 0;
}

} // namespace muhe::standin
