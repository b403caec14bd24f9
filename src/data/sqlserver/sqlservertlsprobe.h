#pragma once

#include "data/sqlserver/erpencryption.h"
#include "data/sqlserver/servername.h"

#include <QString>

#include <chrono>
#include <optional>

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
    // The TLS version the handshake agreed on ("TLSv1", "TLSv1.2", ...); TLS 1.0 and 1.1 are weak.
    QString tlsVersion;
    bool weakTls = false;
    // Under Encrypt=require: whether the certificate comes from the trusted authorities and names
    // the host; the other modes do not check it.
    bool verified = false;
    // Why the probe stopped, the server cannot be used with the setting, or the certificate was
    // refused; empty when all is well.
    QString problem;
};

class DeadlineSocket;

// Makes the PRELOGIN exchange and TLS handshake that the programs' connections make with
// `encryption` (under request they ask for everything to be encrypted), reads the certificate and
// checks it as FreeTDS does under Require, then closes the connection without logging in. The
// TLS versions are those FreeTDS accepts: 1.0 and later, under Require 1.1 and later. Takes at most
// `timeout`; a named instance without a port has its port from SQL Server Browser first.
TlsProbeReport probeSqlServerTls(const ServerAddress& address, const ErpEncryption& encryption,
                                 std::chrono::milliseconds timeout);

// The client's half of PRELOGIN on a connected socket: asks for `encryption` (a PRELOGIN
// ENCRYPTION value) and gives the server's answer; none, with `problem` set, when the server does
// not answer one.
std::optional<quint8> exchangePreLogin(DeadlineSocket& socket, quint8 encryption, QString* problem);

} // namespace muhe
