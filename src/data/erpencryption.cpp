/*
 * Turns the two ERP encryption settings into a mode and a certificate path. The path is stored
 * unchecked; the file is opened when authoritiesPem() is called, so a bad path shows up there as a
 * DatabaseError and not while the settings are read.
 */
#include "data/erpencryption.h"

#include "app/appcontext.h"
#include "data/databaseerror.h"

#include <QFile>

namespace muhe {

ErpEncryption ErpEncryption::fromSettings(const QString& encrypt, const QString& trustedCertificate)
{
    ErpEncryption settings;
    const QString value = encrypt.trimmed();
    // Surrounding blanks are trimmed before comparing: " OFF " selects Off, blanks alone select
    // Request, and "of" falls through to Require.
    if (value.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        settings.mode = Mode::Off;
    else if (value.isEmpty() || value.compare(QLatin1String("request"), Qt::CaseInsensitive) == 0)
        settings.mode = Mode::Request;
    else
        settings.mode = Mode::Require;
    settings.trustedCertificate = trustedCertificate;
    return settings;
}

ErpEncryption ErpEncryption::of(const AppContext& context)
{
    return fromSettings(context.ErpEncrypt, context.ErpTrustedCertificate);
}

QByteArray ErpEncryption::authoritiesPem() const
{
    constexpr qint64 kMaxBytes = 1024 * 1024;
    if (trustedCertificate.isEmpty())
        return QByteArray();
    QFile file(trustedCertificate);
    if (!file.open(QIODevice::ReadOnly))
        throw DatabaseError(QStringLiteral("[Erp] TrustedCertificate 的文件 %1 无法读取：%2")
                                .arg(trustedCertificate, file.errorString()));
    // Asking for one byte above the limit reveals an oversized file without reading all of it: a
    // result of 1048577 bytes is refused, 1048576 is still accepted.
    const QByteArray pem = file.read(kMaxBytes + 1);
    if (pem.size() > kMaxBytes || !pem.contains("-----BEGIN CERTIFICATE-----"))
        throw DatabaseError(
            QStringLiteral("[Erp] TrustedCertificate 的文件 %1 不是 PEM 格式的证书").arg(trustedCertificate));
    return pem;
}

QString ErpEncryption::modeName() const
{
    switch (mode) {
    case Mode::Off:
        return QStringLiteral("off");
    case Mode::Request:
        return QStringLiteral("request");
    case Mode::Require:
        break;
    }
    return QStringLiteral("require");
}

} // namespace muhe
