#pragma once

#include <QByteArray>
#include <QString>

namespace muhe::standin {

// What a LOGIN7 message asks for.
struct LoginRequest {
    quint32 tdsVersion = 0;
    quint32 packetSize = 0;
    QString hostName;
    QString userName;
    QString password;
    QString appName;
    QString serverName;
    QString language;
    QString database;

    // False when the message is malformed.
    static bool parse(const QByteArray& payload, LoginRequest& request);
};

// What a PRELOGIN message asks for: only its ENCRYPTION value matters here.
struct PreLoginRequest {
    quint8 encryption = 0x02; // not supported, when the client does not say

    // False when the option table is malformed.
    static bool parse(const QByteArray& payload, PreLoginRequest& request);
};

// The answer to a PRELOGIN message: server version (major, minor and build, as LOGINACK gives
// them), the given ENCRYPTION value, no instance, no MARS.
QByteArray preLoginReply(quint8 encryption, quint32 serverVersion = 0x0F0007D0);

} // namespace muhe::standin
