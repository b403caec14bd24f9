/*
 * Turns the two [Erp] settings into an encryption mode and the authorities to check a server
 * against. Reading the settings reports no error; the certificate file is opened only when
 * authoritiesPem() is called, so a bad path shows up there, as a DatabaseError.
 */
#include "data/sqlserver/erpencryption.h"

#include "app/appcontext.h"
#include "data/connections/databaseerror.h"
#include "platform/smallfile.h"

namespace muhe {

ErpEncryption ErpEncryption::fromSettings(const QString& encrypt, const QString& trustedCertificate)
{
    ErpEncryption settings;
    const QString value = encrypt.trimmed();
    if (value.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        settings.mode = Mode::Off;
    else if (value.isEmpty() || value.compare(QLatin1String("request"), Qt::CaseInsensitive) == 0)
        settings.mode = Mode::Request;
    else
        settings.mode = Mode::Require;
    // Kept as given: neither trimmed like the mode nor checked until the file is read.
    settings.trustedCertificate = trustedCertificate;
    return settings;
}

ErpEncryption ErpEncryption::of(const AppContext& context)
{
    return fromSettings(context.ErpEncrypt, context.ErpTrustedCertificate);
}

QByteArray ErpEncryption::authoritiesPem() const
{
    if (trustedCertificate.isEmpty())
        return QByteArray();
    const SmallFileRead file = readSmallFile(trustedCertificate);
    if (!file.read())
        throw DatabaseError(QStringLiteral("[Erp] TrustedCertificate 的文件 %1 无法读取：%2")
                                .arg(trustedCertificate, file.status == SmallFileRead::Status::Missing
                                                             ? QStringLiteral("文件不存在")
                                                             : file.problem));
    // Only the PEM marker is looked for, nothing is parsed: a binary DER certificate stops here
    // with a clear message.
    if (!file.bytes.contains("-----BEGIN CERTIFICATE-----"))
        throw DatabaseError(
            QStringLiteral("[Erp] TrustedCertificate 的文件 %1 不是 PEM 格式的证书").arg(trustedCertificate));
    return file.bytes;
}

QString ErpEncryption::modeName() const
{
    switch (mode) {
    case Mode::Off:
        return QStringLiteral("off");
    case Mode::Request:
        return QStringLiteral("request");
    case Mode::Require:
        // Require leaves the switch, so the return below also covers a value outside the enum.
        break;
    }
    return QStringLiteral("require");
}

} // namespace muhe
