#pragma once

#include <QByteArray>
#include <QString>

namespace muhe {

class AppContext;

// How the connections to the ERP's SQL Server are encrypted.
struct ErpEncryption {
    enum class Mode {
        Off,     // never: the login and everything else travel in clear
        Request, // when the server offers it, as SQL Server clients do; the certificate is not checked
        Require, // always: a server that does not encrypt, or whose certificate fails, is refused
    };

    Mode mode = Mode::Request;
    // Under Require: the PEM file of the authorities the server's certificate must come from
    // (absolute); empty for the system's trusted authorities.
    QString trustedCertificate;

    // From [Erp] Encrypt= (off, request or require, without regard to case; empty is request; any
    // other value is taken as require, the safe reading of a mistyped setting) and
    // TrustedCertificate=.
    static ErpEncryption fromSettings(const QString& encrypt, const QString& trustedCertificate);
    static ErpEncryption of(const AppContext& context);

    // The trusted certificate's file, read (at most 1 MiB of PEM certificates); empty for the
    // system's authorities. Throws DatabaseError when it cannot be read or holds no certificate.
    QByteArray authoritiesPem() const;

    // "off", "request" or "require".
    QString modeName() const;
};

} // namespace muhe
