/*
 * Points the ODBC libraries of this process at configuration files in a temporary folder and
 * restores the environment at the end. The constructor looks up the driver in the system's
 * registration, writes the private files and only then sets the variables, so a failure leaves the
 * environment as it was and the reason in error(). The environment belongs to the whole process,
 * so sandboxes that overlap have to end in the reverse order of their creation.
 */
#include "odbcsandbox.h"

#include <QFile>
#include <QTextStream>

namespace muhe::test {

namespace {

// The Driver= line of the [SQL Server] section of the system's odbcinst.ini.
QString registeredDriver(const QString& odbcinstIni)
{
    QFile file(odbcinstIni);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inSection = false;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        // Every section header sets the flag anew, so a Driver line of a later section is not
        // taken by mistake.
        if (line.startsWith(u'[')) {
            inSection = line == u"[SQL Server]";
            continue;
        }
        // The key is compared as a whole and in any case, so "Driver64" does not match. The value
        // is everything after the first equals sign: "Driver = /lib/a=b.so" gives "/lib/a=b.so".
        if (inSection && line.section(u'=', 0, 0).trimmed().compare(u"Driver", Qt::CaseInsensitive) == 0)
            return line.section(u'=', 1).trimmed();
    }
    return {};
}

bool writeFile(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    // Writing an empty text returns 0 and counts as success, which the empty odbc.ini needs; an
    // error returns -1.
    return file.write(text.toUtf8()) >= 0;
}

} // namespace

OdbcSandbox::OdbcSandbox()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder: %1").arg(m_dir.errorString());
        return;
    }
    // Read before setEnv() changes it below, so this is still the folder that was in force
    // outside. Unset or empty means /etc.
    const QByteArray systemDir = qgetenv("ODBCSYSINI");
    const QString systemIni = (systemDir.isEmpty() ? QStringLiteral("/etc") : QString::fromLocal8Bit(systemDir)) +
                              QStringLiteral("/odbcinst.ini");
    const QString driver = registeredDriver(systemIni);
    if (driver.isEmpty()) {
        m_error =
            QStringLiteral("the ODBC driver \"SQL Server\" is not registered in %1; run scripts/setup").arg(systemIni);
        return;
    }
    const QString dir = m_dir.path();
    const bool written =
        writeFile(dir + QStringLiteral("/odbcinst.ini"),
                  QStringLiteral("[SQL Server]\nDescription=FreeTDS ODBC driver\nDriver=%1\n").arg(driver)) &&
        writeFile(dir + QStringLiteral("/odbc.ini"), QString()) &&
        writeFile(dir + QStringLiteral("/freetds.conf"),
                  QStringLiteral("[global]\n\ttds version = 7.4\n\tclient charset = UTF-8\n"));
    if (!written) {
        m_error = QStringLiteral("cannot write the configuration files in %1").arg(dir);
        return;
    }
    setEnv("FREETDSCONF", dir + QStringLiteral("/freetds.conf"));
    setEnv("ODBCSYSINI", dir);
    setEnv("ODBCINI", dir + QStringLiteral("/odbc.ini"));
}

OdbcSandbox::~OdbcSandbox()
{
    for (auto it = m_previous.cbegin(); it != m_previous.cend(); ++it) {
        // A variable that was not set before is removed again, as an empty value could mean
        // something else to the libraries.
        if (it.value().isNull())
            qunsetenv(it.key().constData());
        else
            qputenv(it.key().constData(), it.value());
    }
}

void OdbcSandbox::setEnv(const char* name, const QString& value)
{
    // Only the first value is kept, so setting a name twice would still restore what stood there
    // before the sandbox.
    if (!m_previous.contains(name))
        m_previous.insert(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
    qputenv(name, value.toLocal8Bit());
}

QString OdbcSandbox::connectionString(quint16 port, const QString& database, const QString& user,
                                      const QString& password, const QString& extra)
{
    // The values are inserted as they are, so they must not hold a semicolon, which separates the
    // entries. `extra` comes after the last semicolon and can add entries of its own.
    return QStringLiteral("DRIVER={SQL Server};SERVER=127.0.0.1;PORT=%1;DATABASE=%2;UID=%3;PWD=%4;"
                          "TDS_Version=7.4;ClientCharset=UTF-8;%5")
        .arg(port)
        .arg(database, user, password, extra);
}

} // namespace muhe::test
