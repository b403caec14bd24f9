#pragma once

#include "data/connectiondefinition.h"
#include "data/erpencryption.h"

#include <QString>

#include <chrono>

namespace muhe {

// What a SQL Server says of encryption before any login, and the certificate it shows.
struct TlsProbeReport {
    enum class Encryption {
        Unknown,   // the probe did not get that far
        None,      // the connection stays in clear
        LoginOnly, // only the login is encrypted
        Full,      // everything is encrypted
        Refused,   // the server and the setting cannot agree: no login is possible
    };
    Encryption encryption = Encryption::Unknown;
    // The server's certificate, when it showed one.
    QString subject;
    QString issuer;
    QString notAfter; // "yyyy-MM-dd hh:mm:ss UTC"
    QString sha256Fingerprint;
    // Under Encrypt=require: whether the certificate comes from the trusted authorities and names
    // the host; the other modes do not check it.
    bool verified = false;
    // Why the probe stopped, the server cannot be used with the setting, or the certificate was
    // refused; empty when all is well.
    QString problem;
};

// Makes the PRELOGIN exchange and TLS handshake that FreeTDS makes with `encryption`, reads the
// certificate and checks it as FreeTDS does under Require, then closes the connection without
// logging in. Takes at most `timeout`. A named instance without a port cannot be probed.
TlsProbeReport probeSqlServerTls(const ServerAddress& address, const ErpEncryption& encryption,
                                 std::chrono::milliseconds timeout);

} // namespace muhe
