#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace muhe::standin {

// The certificate and private key the server shows in its TLS handshake, both PEM.
struct TlsIdentity {
    QByteArray certificatePem;
    QByteArray keyPem;

    // Reads both files (each at most 1 MiB); nothing with `error` set when one cannot be read.
    static std::optional<TlsIdentity> fromFiles(const QString& certificateFile, const QString& keyFile, QString* error);
    // A new self-signed certificate (its own authority) for `hostNames`, names or IP addresses,
    // the first one its subject, valid from an hour ago for a year, with a new P-256 key.
    static std::optional<TlsIdentity> selfSigned(const QStringList& hostNames, QString* error);
};

} // namespace muhe::standin
