/*
 * Decodes the two messages a client opens with and builds the answer to the first. Both messages
 * carry a table of offsets and lengths that point into the same payload, so each entry is checked
 * against the payload's size before its data is read. A parse that returns false may already have
 * filled part of the request.
 */
#include "loginrequest.h"

#include "tdsreader.h"
#include "tdswriter.h"

namespace muhe::standin {

namespace {

// Client passwords travel with each byte's nibbles swapped and then XORed with 0xA5.
QString unscramblePassword(const QByteArray& payload, int offset, int characters)
{
    QByteArray raw = payload.mid(offset, characters * 2);
    for (char& c : raw) {
        // Undoes the client's steps in reverse order, XOR first, then the swap: 0xB3 becomes 0x16
        // and then 0x61, the letter a.
        const auto b = static_cast<quint8>(static_cast<quint8>(c) ^ 0xA5);
        c = static_cast<char>(static_cast<quint8>((b << 4) | (b >> 4)));
    }
    TdsReader reader(raw);
    return reader.ucs2(characters);
}

// Reads the next offset and length pair from the header, which moves on by four bytes, and fetches
// the text with a second reader. Lengths count UTF-16 units of two bytes: offset 94 with 4
// characters needs a payload of at least 102 bytes.
bool field(const QByteArray& payload, TdsReader& header, QString& target)
{
    const quint16 offset = header.u16();
    const quint16 characters = header.u16();
    if (!header.ok() || offset + characters * 2 > payload.size())
        return false;
    TdsReader reader(payload, offset);
    target = reader.ucs2(characters);
    return reader.ok();
}

} // namespace

// The pairs have fixed places, so they must be read in exactly this order. The fixed values take
// 36 bytes and the nine pairs another 36, which the minimum size covers.
bool LoginRequest::parse(const QByteArray& payload, LoginRequest& request)
{
    TdsReader header(payload);
    const quint32 length = header.u32();
    request.tdsVersion = header.u32();
    request.packetSize = header.u32();
    header.skip(4 + 4 + 4); // client program version, process id, connection id
    header.skip(4 + 4 + 4); // option flags, time zone, LCID
    if (!header.ok() || length > static_cast<quint32>(payload.size()) || payload.size() < 94)
        return false;

    if (!field(payload, header, request.hostName) || !field(payload, header, request.userName))
        return false;
    const quint16 passwordOffset = header.u16();
    const quint16 passwordCharacters = header.u16();
    if (!header.ok() || passwordOffset + passwordCharacters * 2 > payload.size())
        return false;
    request.password = unscramblePassword(payload, passwordOffset, passwordCharacters);

    // This entry's text is not needed, but its pair has to be read to reach language and database.
    QString unused;
    if (!field(payload, header, request.appName) || !field(payload, header, request.serverName))
        return false;
    header.skip(4); // extension block
    if (!field(payload, header, unused) || !field(payload, header, request.language) ||
        !field(payload, header, request.database))
        return false;
    return header.ok();
}

// Succeeds only on reaching the terminator. Without an ENCRYPTION entry the preset value stays;
// with several, the last one counts.
bool PreLoginRequest::parse(const QByteArray& payload, PreLoginRequest& request)
{
    constexpr quint8 kEncryptionOption = 0x01;
    constexpr quint8 kTerminator = 0xFF;
    constexpr int kOptionSize = 5;
    // Each option: token, then offset and length, big-endian unlike the rest of TDS.
    for (qsizetype at = 0;; at += kOptionSize) {
        if (at >= payload.size())
            return false;
        const auto token = static_cast<quint8>(payload[at]);
        if (token == kTerminator)
            return true;
        if (at + kOptionSize > payload.size())
            return false;
        const auto byte = [&payload](qsizetype i) {
            return static_cast<quint8>(payload[i]);
        };
        // The bytes 01 00 1A 00 01 give offset 26 and length 1, which needs a payload of at least
        // 27 bytes.
        const int offset = byte(at + 1) << 8 | byte(at + 2);
        const int length = byte(at + 3) << 8 | byte(at + 4);
        if (offset + length > payload.size())
            return false;
        if (token == kEncryptionOption && length >= 1)
            request.encryption = byte(offset);
    }
}

QByteArray preLoginReply(quint8 encryption, quint32 serverVersion)
{
    // Option table: VERSION, ENCRYPTION, INSTOPT, THREADID, MARS, terminator; then the data.
    constexpr quint16 tableSize = 5 * 5 + 1;
    TdsWriter out;
    // The option table's offsets and lengths are big-endian, unlike the rest of TDS.
    const auto option = [&out](quint8 token, quint16 offset, quint16 length) {
        out.u8(token);
        out.u8(static_cast<quint8>(offset >> 8));
        out.u8(static_cast<quint8>(offset & 0xFF));
        out.u8(static_cast<quint8>(length >> 8));
        out.u8(static_cast<quint8>(length & 0xFF));
    };
    option(0x00, tableSize, 6);
    option(0x01, tableSize + 6, 1);
    option(0x02, tableSize + 7, 1);
    option(0x03, tableSize + 8, 0);
    option(0x04, tableSize + 8, 1);
    out.u8(0xFF);
    // Highest byte first: the default 0x0F0007D0 goes out as 0F 00 07 D0, which is version 15.0,
    // build 2000.
    out.u8(static_cast<quint8>(serverVersion >> 24));
    out.u8(static_cast<quint8>(serverVersion >> 16));
    out.u8(static_cast<quint8>(serverVersion >> 8));
    out.u8(static_cast<quint8>(serverVersion));
    out.u16(0);
    out.u8(encryption);
    out.u8(0x00); // no instance name
    out.u8(0x00); // no MARS
    return out.data();
}

} // namespace muhe::standin
