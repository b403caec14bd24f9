// erp-standin: the ERP's SQL Server stand-in as a program of its own, for the demo and for tests
// that run the program under test in another process.

#include "erpstandin.h"
#include "loopbacksocket.h"
#include "tdsconstants.h"
#include "tlsservercontext.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QTextStream>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <pthread.h>

using muhe::standin::AccountSetRow;
using muhe::standin::EncryptionMode;
using muhe::standin::ErpStandin;
using muhe::standin::TlsIdentity;

namespace {

// "key=value;key=value": the fields of --account-set and --enqueue.
QHash<QString, QString> fields(const QString& item)
{
    // Each entry is cut at its first '=', so a value may hold further ones. Keys are trimmed and
    // lowercased while values stay as typed: " ID=1;password=a=b;;x" gives id "1" and password
    // "a=b", and both the empty entry and the "x" without '=' are dropped. A key given twice keeps
    // its last value.
    QHash<QString, QString> result;
    for (const QString& part : item.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(u'=');
        // Position 0 is refused as well as -1, because an entry such as "=5" has no key to be
        // stored under.
        if (eq > 0)
            result.insert(part.left(eq).trimmed().toLower(), part.mid(eq + 1));
    }
    return result;
}

// Returns false whatever the message, so that seed() can report and give up in one statement.
// main() ignores the result and picks the exit status itself.
bool fail(const QString& message)
{
    QTextStream(stderr) << "erp-standin: " << message << Qt::endl;
    return false;
}

// Fills the databases from the repeatable options, one kind after the other and not in the order
// typed. Databases are created before the rows and statements that go into them, so one command
// line can name a new database and fill it. The first failure ends the run of steps with false;
// what earlier steps wrote is not undone here.
bool seed(ErpStandin& standin, const QCommandLineParser& parser)
{
    for (const QString& login : parser.values(QStringLiteral("login"))) {
        const qsizetype colon = login.indexOf(u':');
        // Only the first colon separates, so "sa:a:b" is the login "sa" with the password "a:b",
        // and "sa:" passes an empty password on. A colon at position 0 would mean an empty user
        // name.
        if (colon <= 0)
            return fail(QStringLiteral("--login wants USER:PASSWORD"));
        if (!standin.addLogin(login.left(colon), login.mid(colon + 1)))
            return false;
    }
    for (const QString& name : parser.values(QStringLiteral("system-db"))) {
        if (!standin.createSystemDatabase(name))
            return false;
    }
    for (const QString& item : parser.values(QStringLiteral("account-db"))) {
        // The suffix is matched in any case and is 10 characters long with its colon, so
        // "ACC001:LoginFlag" loses those 10 and leaves "ACC001" as the name.
        const bool withLoginFlag = item.endsWith(QLatin1String(":loginflag"), Qt::CaseInsensitive);
        const QString name = withLoginFlag ? item.chopped(10) : item;
        if (!standin.createAccountDatabase(name, withLoginFlag))
            return false;
    }
    for (const QString& item : parser.values(QStringLiteral("account-set"))) {
        const auto f = fields(item);
        // Only the presence of the two keys is checked. Other keys may be left out: their texts
        // become empty strings and their numbers 0, since toInt() gives 0 for an empty or
        // unreadable text.
        if (!f.contains(QStringLiteral("sys")) || !f.contains(QStringLiteral("id")))
            return fail(QStringLiteral("--account-set needs at least sys= and id="));
        AccountSetRow row;
        row.sysinfoid = f.value(QStringLiteral("id")).toInt();
        row.accountname = f.value(QStringLiteral("name"));
        row.srvname = f.value(QStringLiteral("server"));
        row.databasename = f.value(QStringLiteral("db"));
        row.srvuser = f.value(QStringLiteral("user"));
        row.srvpwd = f.value(QStringLiteral("password"));
        row.versionno = f.value(QStringLiteral("version"));
        row.useflag = f.value(QStringLiteral("useflag")).toInt();
        row.hideflag = f.value(QStringLiteral("hideflag")).toInt();
        if (!standin.addAccountSet(f.value(QStringLiteral("sys")), row))
            return false;
    }
    for (const QString& item : parser.values(QStringLiteral("enqueue"))) {
        const auto f = fields(item);
        if (!f.contains(QStringLiteral("db")))
            return fail(QStringLiteral("--enqueue needs db="));
        // A missing smsid is passed as -1, which asks for the next free number; missing sendtimes
        // and billstate become 0. The result is the row's number, and a negative one means that
        // the row was not added.
        const int id = standin.enqueue(
            f.value(QStringLiteral("db")), f.value(QStringLiteral("mobile")), f.value(QStringLiteral("content")),
            f.value(QStringLiteral("smsid"), QStringLiteral("-1")).toInt(),
            f.value(QStringLiteral("sendtimes")).toInt(), f.value(QStringLiteral("billstate")).toInt());
        if (id < 0)
            return false;
    }
    for (const QString& item : parser.values(QStringLiteral("sql"))) {
        const qsizetype colon = item.indexOf(u':');
        // The statements start after the first colon and may hold colons and semicolons of their
        // own, as in "ACC001:update t set a='10:30'; delete from u".
        if (colon <= 0)
            return fail(QStringLiteral("--sql wants DATABASE:STATEMENTS"));
        if (!standin.exec(item.left(colon), item.mid(colon + 1)))
            return false;
    }
    return true;
}

} // namespace

// Checks the options, blocks the signals, seeds, configures, starts the server and then waits for
// signals, in that order. The checks come first so that a bad option value found here ends the
// program before a database is touched. Exit statuses are part of the interface: 0 after a normal
// stop or --seed-only, 2 for a bad option value, 3 for a taken port and 1 for other failures.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("erp-standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A stand-in for the ERP's SQL Server: speaks TDS 7.4 on 127.0.0.1 (or another loopback address)\n"
        "to FreeTDS clients (tsql, the ODBC driver) and keeps each database in DIR/<name>.sqlite. Like a\n"
        "real SQL Server it offers encryption with a certificate of its own, words its messages in the\n"
        "language the login asks for (none: Chinese) and sends (max) values up to the session's TEXTSIZE\n"
        "(4096 bytes unless the client sets it). Seeding options run first, in the order listed here;\n"
        "then it prints \"listening on <address>:<port>\" and serves until SIGINT or SIGTERM. Logins are\n"
        "kept in DIR/master.sqlite across runs. SIGUSR1 freezes the server (it keeps its connections and\n"
        "reads requests but answers none), SIGUSR2 thaws it.\n"
        "\n"
        "Example:\n"
        "  erp-standin --data /tmp/erp --login sa:secret --system-db ERPSYS \\\n"
        "    --account-db ACC001:loginflag --account-db ACC002 \\\n"
        "    --account-set 'sys=ERPSYS;id=1;name=总公司;db=ACC001;server=127.0.0.1;user=sa;password=secret' \\\n"
        "    --enqueue 'db=ACC001;mobile=13800000000;content=您好'\n"
        "\n"
        "Values of --account-set and --enqueue cannot contain ';': add such rows with --sql."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("data"), QStringLiteral("Folder of the database files (created if missing)."),
         QStringLiteral("DIR")},
        {QStringLiteral("listen"),
         QStringLiteral("The address to listen on, any of 127.0.0.0/8 (default 127.0.0.1): a server of its own on "
                        "port 1433, SQL Server's, is then reached with a login that names no port."),
         QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("port"), QStringLiteral("TCP port; 0 (default) takes a free one."), QStringLiteral("PORT"),
         QStringLiteral("0")},
        {QStringLiteral("login"), QStringLiteral("Adds or replaces a login. Repeatable."),
         QStringLiteral("USER:PASSWORD")},
        {QStringLiteral("system-db"), QStringLiteral("Creates a system database with xt_sysinfo. Repeatable."),
         QStringLiteral("NAME")},
        {QStringLiteral("account-db"),
         QStringLiteral("Creates an account-set database with oa_sms and oa_mysms; with the suffix :loginflag "
                        "its oa_mysms declares \"@loginflag\". Repeatable."),
         QStringLiteral("NAME[:loginflag]")},
        {QStringLiteral("account-set"),
         QStringLiteral("Adds an xt_sysinfo row: keys sys (the system database), id, name, server, db, user, "
                        "password, version, useflag, hideflag. Repeatable."),
         QStringLiteral("key=value;...")},
        {QStringLiteral("enqueue"),
         QStringLiteral("Adds an oa_sms row: keys db, mobile, content, smsid (default: the next free), "
                        "sendtimes, billstate. Repeatable."),
         QStringLiteral("key=value;...")},
        {QStringLiteral("sql"), QStringLiteral("Runs T-SQL or SQLite statements on a database. Repeatable."),
         QStringLiteral("DATABASE:STATEMENTS")},
        {QStringLiteral("seed-only"), QStringLiteral("Exits after seeding instead of serving.")},
        {QStringLiteral("reject-logins"), QStringLiteral("Fault: rejects every login (error 18456).")},
        {QStringLiteral("close-after-login"), QStringLiteral("Fault: closes each connection right after its login.")},
        {QStringLiteral("delay-ms"), QStringLiteral("Fault: delays every answer by MS milliseconds."),
         QStringLiteral("MS"), QStringLiteral("0")},
        {QStringLiteral("encrypt"),
         QStringLiteral("What the PRELOGIN answer says of encryption: on (offered, the default, as every SQL Server "
                        "since 2005: the login is encrypted, everything when the client asks; a client that does not "
                        "support encryption stays in clear), required (everything encrypted; clients that cannot "
                        "are refused) or off (not supported, for tests that need clear text)."),
         QStringLiteral("off|on|required"), QStringLiteral("on")},
        {QStringLiteral("tls-version"),
         QStringLiteral("The one TLS version the handshakes speak: 1.2 (default), 1.1 or 1.0 (SQL Server 2008 R2 to "
                        "2014 without their TLS 1.2 updates)."),
         QStringLiteral("1.0|1.1|1.2"), QStringLiteral("1.2")},
        {QStringLiteral("tds-version"),
         QStringLiteral("The TDS version LOGINACK answers: 7.4 (default, SQL Server 2012 and later) or 7.3 (as SQL "
                        "Server 2008 R2 answers)."),
         QStringLiteral("7.3|7.4"), QStringLiteral("7.4")},
        {QStringLiteral("server-language"),
         QStringLiteral("The language of logins that ask for none (as the Windows driver and the programs do): "
                        "chinese (default) or english."),
         QStringLiteral("chinese|english"), QStringLiteral("chinese")},
        {QStringLiteral("machine-name"),
         QStringLiteral("What SERVERPROPERTY('MachineName') and @@SERVERNAME answer (default ERPSTANDIN)."),
         QStringLiteral("NAME"), QStringLiteral("ERPSTANDIN")},
        {QStringLiteral("tls-cert"),
         QStringLiteral("PEM certificate for the TLS handshake (with --tls-key); default: a self-signed one for "
                        "localhost and 127.0.0.1, made at start."),
         QStringLiteral("FILE")},
        {QStringLiteral("tls-key"), QStringLiteral("PEM private key of --tls-cert."), QStringLiteral("FILE")},
        {QStringLiteral("tls-cert-out"),
         QStringLiteral("Writes the certificate the handshakes show (PEM) to FILE, for clients to trust."),
         QStringLiteral("FILE")},
        {QStringLiteral("procedure-fails"),
         QStringLiteral("Fault: oa_mysms in this database raises an error. Repeatable."), QStringLiteral("DATABASE")},
    });
    // Handles --help and unknown options by itself: in these cases it prints its text and ends the
    // process, so the code below sees only options declared above.
    parser.process(app);

    const QString dataDir = parser.value(QStringLiteral("data"));
    if (dataDir.isEmpty()) {
        fail(QStringLiteral("--data DIR is required (see --help)"));
        return 2;
    }
    bool portOk = false;
    // Read as a full unsigned number, so that 70000 parses and is then refused by the range check
    // instead of wrapping. A negative number fails to parse. The check also makes the later cast
    // to quint16 exact.
    const uint port = parser.value(QStringLiteral("port")).toUInt(&portOk);
    bool delayOk = false;
    const int delay = parser.value(QStringLiteral("delay-ms")).toInt(&delayOk);
    if (!portOk || port > 65535 || !delayOk || delay < 0) {
        fail(QStringLiteral("--port wants 0..65535 and --delay-ms a number of milliseconds"));
        return 2;
    }

    EncryptionMode encryption = EncryptionMode::On;
    // The function is found without its namespace through the EncryptionMode argument, which lives
    // in muhe::standin.
    if (!parseEncryptionMode(parser.value(QStringLiteral("encrypt")), &encryption)) {
        fail(QStringLiteral("--encrypt wants off, on or required"));
        return 2;
    }
    const QString address = parser.value(QStringLiteral("listen"));
    if (!muhe::standin::isLoopbackAddress(address)) {
        fail(QStringLiteral("--listen wants an address of 127.0.0.0/8"));
        return 2;
    }
    const int tlsVersion = muhe::standin::tlsVersionNumber(parser.value(QStringLiteral("tls-version")));
    const QString tdsVersion = parser.value(QStringLiteral("tds-version"));
    // A TLS version of 0 means that the text was not recognised. The TDS version is compared as
    // text, which lets the choice between the two constants further down test for "7.3" alone.
    if (tlsVersion == 0 || (tdsVersion != u"7.3" && tdsVersion != u"7.4")) {
        fail(QStringLiteral("--tls-version wants 1.0, 1.1 or 1.2 and --tds-version 7.3 or 7.4"));
        return 2;
    }
    const QString certificateFile = parser.value(QStringLiteral("tls-cert"));
    const QString keyFile = parser.value(QStringLiteral("tls-key"));
    // The two differ exactly when one file is given without the other: a certificate alone
    // compares false with true and is refused, while both or neither pass.
    if (certificateFile.isEmpty() != keyFile.isEmpty()) {
        fail(QStringLiteral("--tls-cert and --tls-key go together"));
        return 2;
    }

    // Signals are taken by sigwait below; every thread started from here on inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    ErpStandin standin(dataDir);
    if (!seed(standin, parser))
        return 1;
    // Leaves before start(), so with --seed-only no port is opened and the settings below, faults
    // included, are not applied.
    if (parser.isSet(QStringLiteral("seed-only")))
        return 0;

    // All settings are made before start(), so that the first client to connect already meets
    // them.
    standin.setRejectLogins(parser.isSet(QStringLiteral("reject-logins")));
    standin.setCloseAfterLogin(parser.isSet(QStringLiteral("close-after-login")));
    standin.setDelayMs(delay);
    standin.setTdsVersion(tdsVersion == u"7.3" ? muhe::standin::tds::kTdsVersion73 : muhe::standin::tds::kTdsVersion74);
    standin.setMachineName(parser.value(QStringLiteral("machine-name")));
    // Any text other than "english" selects Chinese, which is also the option's default.
    standin.setServerLanguage(parser.value(QStringLiteral("server-language")) == u"english"
                                  ? muhe::standin::MessageLanguage::English
                                  : muhe::standin::MessageLanguage::Chinese);
    if (!standin.setTlsVersion(tlsVersion))
        return 1;
    for (const QString& database : parser.values(QStringLiteral("procedure-fails")))
        standin.setProcedureFails(database, true);
    if (!certificateFile.isEmpty()) {
        QString error;
        // The identity is empty when the files cannot be used. Both calls report into the same
        // error text, so one message serves either failure. Without the two files this block is
        // skipped and start() makes a certificate.
        const auto identity = TlsIdentity::fromFiles(certificateFile, keyFile, &error);
        if (!identity || !standin.setTlsIdentity(*identity, &error)) {
            fail(error);
            return 1;
        }
    }
    QString error;
    // start() runs only if the encryption mode was accepted. The address goes along because the
    // certificate made there names it.
    if (!standin.setEncryption(encryption) || !standin.start(static_cast<quint16>(port), &error, address)) {
        // A taken port has its own status, so that a caller can try another address.
        const bool taken = errno == EADDRINUSE;
        // The errno test comes before this message because writing to stderr may itself change
        // errno.
        fail(QStringLiteral("cannot listen: %1").arg(error));
        return taken ? 3 : 1;
    }
    // The certificate names the listening address: it is made by start().
    const QString certificateOut = parser.value(QStringLiteral("tls-cert-out"));
    // The PEM text can be empty, and then no file is created. Otherwise the file is closed at the
    // end of this block, before the "listening" line is printed, so a caller that waits for that
    // line finds the complete certificate.
    if (!certificateOut.isEmpty() && !standin.certificatePem().isEmpty()) {
        QFile out(certificateOut);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(standin.certificatePem()) < 0) {
            fail(QStringLiteral("cannot write %1: %2").arg(certificateOut, out.errorString()));
            return 1;
        }
    }
    // The port is asked of the server and not taken from the option: with --port 0 the option
    // would print 0, while a caller needs the port really taken.
    std::printf("listening on %s:%u\n", qPrintable(address), static_cast<unsigned>(standin.port()));
    // Output to a pipe is buffered in blocks, so without the flush a test that waits for this line
    // in another process would not get it while the server runs.
    std::fflush(stdout);

    // The main thread stays here and never enters Qt's event loop, so work that needs events
    // delivered to this thread would not run. SIGUSR1 and SIGUSR2 change the frozen state and wait
    // again; SIGINT and SIGTERM leave the loop.
    for (;;) {
        int received = 0;
        sigwait(&signals, &received);
        if (received == SIGUSR1 || received == SIGUSR2) {
            standin.setFrozen(received == SIGUSR1);
            continue;
        }
        break;
    }
    standin.stop();
    return 0;
}
