/*
 * Turns the oldest error in OpenSSL's queue into text and empties the queue, so that leftovers
 * cannot appear in a later message.
 */
#include "opensslerror.h"

#include <openssl/err.h>

namespace muhe::standin {

QString openSslError(const char* what)
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    char text[256] = {};
    if (code != 0)
        ERR_error_string_n(code, text, sizeof text);
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLatin1(text));
}

} // namespace muhe::standin
