/*
 * Decides how a connection is encrypted from the server's mode and the value in the client's
 * PRELOGIN message, and reads such a mode from text. The negotiation yields two things that belong
 * together: the byte to send back and what then becomes of the connection.
 */
#include "encryptionmode.h"

namespace muhe::standin {

EncryptionAgreement negotiateEncryption(EncryptionMode mode, quint8 clientValue)
{
    using namespace prelogin;
    // The high bit asks for a client certificate, which plays no part here.
    quint8 client = clientValue & 0x7F;
    // A value outside the four known ones counts as off: 0x85 loses its high bit, becomes 5 and
    // ends as 0.
    if (client > kEncryptRequired)
        client = kEncryptOff;
    const bool clientInsists = client == kEncryptOn || client == kEncryptRequired;
    switch (mode) {
    case EncryptionMode::Off:
        return {kEncryptNotSupported, clientInsists ? EncryptionOutcome::Refused : EncryptionOutcome::Clear};
    case EncryptionMode::On:
        if (client == kEncryptNotSupported)
            return {kEncryptNotSupported, EncryptionOutcome::Clear};
        if (client == kEncryptOff)
            return {kEncryptOff, EncryptionOutcome::LoginOnly};
        return {kEncryptOn, EncryptionOutcome::Full};
    case EncryptionMode::Required:
        if (client == kEncryptNotSupported)
            return {kEncryptRequired, EncryptionOutcome::Refused};
        // The client did not ask for encryption but can do it, so the reply demands it and the
        // connection goes on encrypted.
        if (client == kEncryptOff)
            return {kEncryptRequired, EncryptionOutcome::Full};
        return {kEncryptOn, EncryptionOutcome::Full};
    }
    return {kEncryptNotSupported, EncryptionOutcome::Refused};
}

// Case and surrounding blanks do not matter, so " ON " is accepted. On false *mode keeps its
// former value.
bool parseEncryptionMode(const QString& text, EncryptionMode* mode)
{
    const QString value = text.trimmed().toLower();
    if (value == u"off")
        *mode = EncryptionMode::Off;
    else if (value == u"on")
        *mode = EncryptionMode::On;
    else if (value == u"required")
        *mode = EncryptionMode::Required;
    else
        return false;
    return true;
}

} // namespace muhe::standin
