#pragma once

#include <QString>
#include <QtGlobal>

namespace muhe::standin {

// What the server's PRELOGIN answer says of encryption, as SQL Server's settings do.
enum class EncryptionMode {
    Off,      // no certificate: encryption is not supported
    On,       // a certificate: the login is encrypted, everything when the client asks; a client
              // that does not support encryption stays in clear
    Required, // force encryption: everything is encrypted, a client that cannot is refused
};

// The ENCRYPTION values of PRELOGIN.
namespace prelogin {
inline constexpr quint8 kEncryptOff = 0x00;
inline constexpr quint8 kEncryptOn = 0x01;
inline constexpr quint8 kEncryptNotSupported = 0x02;
inline constexpr quint8 kEncryptRequired = 0x03;
} // namespace prelogin

// What becomes of a connection once both sides have said what they can.
enum class EncryptionOutcome { Clear, LoginOnly, Full, Refused };

struct EncryptionAgreement {
    quint8 reply = prelogin::kEncryptNotSupported; // the server's ENCRYPTION value
    EncryptionOutcome outcome = EncryptionOutcome::Clear;
};

// The server's answer to a client's ENCRYPTION value, by the table SQL Server follows.
EncryptionAgreement negotiateEncryption(EncryptionMode mode, quint8 clientValue);

// "off", "on" or "required"; false for anything else.
bool parseEncryptionMode(const QString& text, EncryptionMode* mode);

} // namespace muhe::standin
