// gateway-standin: the stand-in SMS gateway as a program, for the demo and manual tests.

#include "gatewaystandin.h"
#include "updatesite.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <csignal>
#include <cstdio>
#include <pthread.h>

using muhe::standin::GatewayAccount;
using muhe::standin::GatewayStandin;
using muhe::standin::ScriptedAnswer;
using muhe::standin::UpdateRelease;
using muhe::standin::UpdateSite;

int main(int argc, char* argv[])
{
    // Blocked before any thread exists, so that only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A new thread inherits this mask. One started with the signals unblocked could take SIGTERM
    // with its default action, which ends the process before the closing line is printed.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gateway-standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Stand-in SMS gateway on 127.0.0.1: POST /smsv2 speaks the JSON gateway dialect,\n"
                       "GET serves the files of --static-root. Stops on SIGINT or SIGTERM."));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port to listen on (0: a free one)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption account(QStringLiteral("account"), QStringLiteral("Gateway account."),
                                     QStringLiteral("name"), QStringLiteral("demo"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("Gateway password."),
                                      QStringLiteral("password"), QStringLiteral("demo"));
    const QCommandLineOption extno(QStringLiteral("extno"), QStringLiteral("Access code (extno) of the account."),
                                   QStringLiteral("code"), QStringLiteral("1069"));
    const QCommandLineOption balance(
        QStringLiteral("balance"),
        QStringLiteral("Starting balance; each message costs %1.").arg(GatewayStandin::kPricePerMessage),
        QStringLiteral("amount"), QStringLiteral("100000"));
    const QCommandLineOption staticRoot(QStringLiteral("static-root"),
                                        QStringLiteral("Folder whose files GET requests receive."),
                                        QStringLiteral("dir"));
    const QCommandLineOption failSends(QStringLiteral("fail-sends"),
                                       QStringLiteral("Answer every send with this status (for example 3)."),
                                       QStringLiteral("status"));
    const QCommandLineOption failResult(
        QStringLiteral("fail-result"),
        QStringLiteral("Answer every send with status 0, no balance and this list result (for example 10)."),
        QStringLiteral("result"));
    const QCommandLineOption updateRelease(
        QStringLiteral("update-release"),
        QStringLiteral("Publish release <number> for the 1.4 build under --static-root: a version file naming\n"
                       "the upgrader's SHA-256, and an upgrader script that leaves <upgrader>.started."),
        QStringLiteral("number"));
    const QCommandLineOption delay(
        QStringLiteral("delay-ms"),
        QStringLiteral("Answer every POST this many milliseconds later, as a distant gateway."), QStringLiteral("ms"),
        QStringLiteral("0"));
    parser.addOptions(
        {port, account, password, extno, balance, staticRoot, failSends, failResult, updateRelease, delay});
    // For --help and for unknown options process() ends the program itself, so the code below sees
    // only options it knows.
    parser.process(app);

    bool portOk = false;
    // An option that was not given yields its default, here "0". Text and negative numbers such as
    // "-1" clear portOk.
    const uint portNumber = parser.value(port).toUInt(&portOk);
    bool balanceOk = false;
    const qint64 startBalance = parser.value(balance).toLongLong(&balanceOk);
    bool delayOk = false;
    const int delayMs = parser.value(delay).toInt(&delayOk);
    // 65536 parses as a uint but must be refused here: the later cast to quint16 would turn it
    // into 0, which asks for a free port. A negative balance passes, a negative delay does not.
    if (!portOk || portNumber > 65535 || !balanceOk || !delayOk || delayMs < 0) {
        std::fprintf(stderr, "gateway-standin: --port needs 0..65535, --balance a whole number and --delay-ms a "
                             "number of milliseconds\n");
        return 2;
    }

    if (parser.isSet(updateRelease)) {
        UpdateRelease release;
        // The option's value is a string, so "31" goes into the version file as a JSON string,
        // unlike the number 31 that UpdateRelease has by default.
        release.version = parser.value(updateRelease);
        release.content =
            QStringLiteral("沐禾短信助理V1.5正式版发布！\n增加：\n1. 在线升级校验更新文件\n修正：\n1. 若干问题\n"
                           "详情见 https://www.muhe.example/news");
        // The order of the two conditions matters: without --static-root the second is not
        // evaluated and nothing is written. Otherwise publish() does its work inside this
        // condition.
        if (!parser.isSet(staticRoot) || !UpdateSite(QDir(parser.value(staticRoot)).absolutePath()).publish(release)) {
            std::fprintf(stderr, "gateway-standin: --update-release needs a writable --static-root\n");
            return 2;
        }
    }

    GatewayStandin gateway(
        GatewayAccount{parser.value(account), parser.value(password), parser.value(extno), startBalance});
    gateway.setAnswerDelay(std::chrono::milliseconds(delayMs));
    if (parser.isSet(staticRoot))
        gateway.setStaticRoot(QDir(parser.value(staticRoot)).absolutePath());
    // When both options are given, --fail-sends wins and --fail-result is ignored; with neither,
    // the gateway keeps its healthy answers. With --fail-result 10 the body is
    // {"status":"0","list":[{"mid":"M0000000001","result":"10"}]}. It is built once here, so its
    // mid stays the same from send to send.
    if (parser.isSet(failSends))
        gateway.setAnswerForEverySend(ScriptedAnswer::status(parser.value(failSends)));
    else if (parser.isSet(failResult))
        gateway.setAnswerForEverySend(
            ScriptedAnswer::send(QStringLiteral("0"), std::nullopt, {parser.value(failResult)}));

    QString error;
    if (!gateway.start(static_cast<quint16>(portNumber), &error)) {
        std::fprintf(stderr, "gateway-standin: cannot listen: %s\n", qUtf8Printable(error));
        return 1;
    }
    // Prints the port really in use, because with --port 0 the number is known only after start().
    std::printf("listening on 127.0.0.1:%u\n", unsigned(gateway.port()));
    // Output into a pipe or file is buffered in blocks; without the flush a script waiting for
    // this line would not see it while the program runs.
    std::fflush(stdout);

    int received = 0;
    // A signal that came in since the mask was set is still pending, so sigwait returns at once
    // and a stop during startup is not lost.
    sigwait(&stopSignals, &received);
    // Stopping joins the serving threads first, so the request count and balance printed next are
    // final.
    gateway.stop();
    std::printf("stopped after %lld requests, balance %lld\n", static_cast<long long>(gateway.requests().size()),
                static_cast<long long>(gateway.balance()));
    return 0;
}
