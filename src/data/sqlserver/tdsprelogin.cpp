/*
 * Builds and reads the bytes of the PRELOGIN exchange, without touching a socket. A client's
 * payload from request() goes through packets() to become wire bytes, and answeredEncryption()
 * takes a server's payload with the packet headers already removed. No state is kept between
 * calls.
 */
#include "data/sqlserver/tdsprelogin.h"

#include <QtEndian>

#include <algorithm>

namespace muhe::tdsprelogin {

QByteArray packets(quint8 type, const QByteArray& payload)
{
    constexpr qsizetype chunk = kPacketSize - kHeaderSize;
    QByteArray wire;
    quint8 packetId = 1;
    qsizetype from = 0;
    // The body runs once even for an empty payload, which gives a lone header marked as last. A
    // payload of 5000 bytes gives packets of 4096 and 920 bytes, headers included.
    do {
        const qsizetype size = std::min(chunk, payload.size() - from);
        const bool last = from + size >= payload.size();
        char header[kHeaderSize] = {static_cast<char>(type), static_cast<char>(last ? 0x01 : 0x00)};
        qToBigEndian(static_cast<quint16>(size + kHeaderSize), header + 2);
        header[6] = static_cast<char>(packetId++);
        wire.append(header, kHeaderSize);
        wire.append(payload.constData() + from, size);
        from += size;
    } while (from < payload.size());
    return wire;
}

QByteArray request(quint8 encryption)
{
    // Option table (token, big-endian offset and length), terminator, then the data.
    struct Option {
        quint8 token;
        QByteArray data;
    };
    const Option options[] = {
        {0x00, QByteArray("\x0F\x00\x07\xD0\x00\x00", 6)}, // version 15.0.2000
        {0x01, QByteArray(1, static_cast<char>(encryption))},
        {0x02, QByteArray(1, '\0')}, // the default instance
        {0x03, QByteArray(4, '\0')}, // thread id
        {0x04, QByteArray(1, '\0')}, // no MARS
    };
    QByteArray table;
    QByteArray data;
    // Five entries of 5 bytes and the terminator make 26, so the version data sits at offset 26
    // and the encryption byte at 32.
    const int tableSize = static_cast<int>(std::size(options)) * 5 + 1;
    for (const Option& option : options) {
        char entry[5] = {static_cast<char>(option.token)};
        qToBigEndian(static_cast<quint16>(tableSize + data.size()), entry + 1);
        qToBigEndian(static_cast<quint16>(option.data.size()), entry + 3);
        table.append(entry, 5);
        data.append(option.data);
    }
    table.append('\xFF');
    return table + data;
}

std::optional<quint8> answeredEncryption(const QByteArray& payload)
{
    for (qsizetype at = 0; at < payload.size(); at += 5) {
        const auto token = static_cast<quint8>(payload[at]);
        // Tested before the length check because the terminator is a single byte, not a 5-byte
        // entry.
        if (token == 0xFF)
            return std::nullopt;
        if (at + 5 > payload.size())
            return std::nullopt;
        const quint16 offset = qFromBigEndian<quint16>(payload.constData() + at + 1);
        const quint16 length = qFromBigEndian<quint16>(payload.constData() + at + 3);
        // Both values are promoted to int, so the sum cannot wrap at 65535.
        if (offset + length > payload.size())
            return std::nullopt;
        if (token == 0x01 && length >= 1)
            return static_cast<quint8>(payload[offset]);
    }
    return std::nullopt;
}

} // namespace muhe::tdsprelogin
