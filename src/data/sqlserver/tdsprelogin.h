#pragma once

#include <QByteArray>

#include <optional>

namespace muhe {

// The few TDS pieces a client needs before its login: PRELOGIN and the packets around it.
namespace tdsprelogin {

inline constexpr quint8 kPreLoginType = 0x12;
inline constexpr quint8 kReplyType = 0x04;
inline constexpr int kHeaderSize = 8;
inline constexpr int kPacketSize = 4096;

// The ENCRYPTION values of PRELOGIN.
inline constexpr quint8 kEncryptOff = 0x00;
inline constexpr quint8 kEncryptOn = 0x01;
inline constexpr quint8 kEncryptNotSupported = 0x02;
inline constexpr quint8 kEncryptRequired = 0x03;

// `payload` as packets of `type`, the last one marked as the end of the message.
QByteArray packets(quint8 type, const QByteArray& payload);
// A client's PRELOGIN payload: version, the ENCRYPTION value, no instance, thread id, no MARS.
QByteArray request(quint8 encryption);
// The ENCRYPTION value of a server's PRELOGIN answer; nothing when the answer is malformed or
// has none.
std::optional<quint8> answeredEncryption(const QByteArray& payload);

} // namespace tdsprelogin

} // namespace muhe
