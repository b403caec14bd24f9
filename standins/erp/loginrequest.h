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

// The answer to a PRELOGIN message: server version, encryption not supported, no instance, no MARS.
QByteArray preLoginReply();

} // namespace muhe::standin
