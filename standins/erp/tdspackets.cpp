/*
 * Cuts a byte stream into TDS packets and joins their payloads into messages. append() adds bytes
 * behind the unread part of m_in, which begins at m_start; next() moves m_start past whole packets
 * and gathers their payloads in m_message, which survives a NeedMore. wanted() then tells how much
 * to read before next() is worth calling again.
 */
#include "tdspackets.h"

#include <QtEndian>

#include <algorithm>
#include <utility>

namespace muhe::standin {

TdsMessageAssembler::TdsMessageAssembler(qsizetype maxMessageBytes)
    : m_maxMessageBytes(maxMessageBytes)
{}

void TdsMessageAssembler::append(QByteArrayView bytes)
{
    // What was taken goes first; what stays is less than a packet after a NeedMore.
    if (m_start > 0) {
        m_in.remove(0, m_start);
        m_start = 0;
    }
    m_in.append(bytes);
}

qsizetype TdsMessageAssembler::wanted() const
{
    if (buffered() < tds::kHeaderSize)
        return tds::kHeaderSize - buffered();
    const quint16 length = qFromBigEndian<quint16>(m_in.constData() + m_start + 2);
    // With a length of 4096 and 1000 bytes buffered this gives 3096; the floor of 1 keeps a reader
    // from asking for nothing.
    return std::max<qsizetype>(1, length - buffered());
}

TdsMessageAssembler::Step TdsMessageAssembler::next(TdsMessage& message)
{
    while (!m_refused) {
        if (buffered() < tds::kHeaderSize)
            return Step::NeedMore;
        const char* header = m_in.constData() + m_start;
        const auto type = static_cast<tds::PacketType>(header[0]);
        const auto status = static_cast<quint8>(header[1]);
        const quint16 length = qFromBigEndian<quint16>(header + 2);
        const qsizetype payloadBytes = length - tds::kHeaderSize;
        // Judged from the header alone, before the packet's body is in, so an oversized message is
        // refused without being buffered first.
        if (payloadBytes < 0 || (m_begun && type != m_message.type) ||
            m_message.payload.size() + payloadBytes > m_maxMessageBytes) {
            m_refused = true;
            break;
        }
        if (buffered() < length)
            return Step::NeedMore;
        if (!m_begun) {
            m_message.type = type;
            m_begun = true;
        }
        m_message.payload.append(header + tds::kHeaderSize, payloadBytes);
        m_start += length;
        if (status & tds::kStatusEndOfMessage) {
            message = std::exchange(m_message, TdsMessage{});
            m_begun = false;
            return Step::Message;
        }
    }
    return Step::Refused;
}

} // namespace muhe::standin
