// One queue read (a pooled connection, "top 1"; a short text and one of 100 KB) and one write-back
// through oa_mysms against the ERP stand-in on loopback, through the program's ODBC driver,
// unixODBC and FreeTDS.

#include "../support/latency.h"

#include "app/appcontext.h"
#include "data/connections/connectionregistry.h"
#include "data/erp/accountdiscovery.h"
#include "data/erp/erpsendresultrecorder.h"
#include "dispatch/queueworker.h"
#include "erpstandin.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace muhe;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    constexpr int kRuns = 1000;

    QTemporaryDir erpData;
    standin::ErpStandin erp(erpData.path());
    erp.start();
    erp.addLogin(QStringLiteral("sa"), QStringLiteral("bench"));
    erp.createSystemDatabase(QStringLiteral("SYS"));
    erp.createAccountDatabase(QStringLiteral("ACC"), true);
    // The last argument runs from 1 to 1000, the values the write-back loop passes as run + 1, so
    // each timed write-back has its own row.
    for (int i = 1; i <= kRuns; ++i)
        erp.enqueue(QStringLiteral("ACC"), QStringLiteral("13800000000"), QStringLiteral("基准测试消息"), i);
    erp.createAccountDatabase(QStringLiteral("LONG"), true);
    // A sized nvarchar holds at most 4000 characters, so the column is redeclared before the long
    // text goes in. That text is 34134 characters of three UTF-8 bytes each, 102402 bytes.
    erp.redeclareQueueContent(QStringLiteral("LONG"), QStringLiteral("nvarchar(max)"));
    erp.enqueue(QStringLiteral("LONG"), QStringLiteral("13800000000"), QString(34134, u'长'), 1); // 100 KB of UTF-8

    QTemporaryDir appDir;
    AppContext context;
    context.applyStartupDefaults(appDir.path());
    ConnectionRegistry registry(context);
    const QString server = QStringLiteral("127.0.0.1,%1").arg(erp.port());
    const QString definition = accountDefinitionName(context, 1);
    registry.AddConnectionDefinition(ConnectionKind::Server, QStringLiteral("MSSQL"), server, QStringLiteral("ACC"),
                                     QStringLiteral("sa"), QStringLiteral("bench"), definition);
    context.CurSysInfoId = 1;

    {
        // Opened and released before any timing, so that the first measured read of ACC does not
        // include the login. LONG gets no such step: its first connection falls into the first of
        // its 100 runs and shows in the maximum rather than in the median.
        PooledConnection warm = registry.connect(definition);
    }
    const auto readQueue = [&registry](const QString& name) {
        PooledConnection connection = registry.connect(name);
        QSqlQuery query(connection.database());
        query.setForwardOnly(true);
        query.exec(QString::fromLatin1(kQueueQuery));
        query.next();
        query.value(0);
    };
    bench::reportLatency("queue read (pooled connection, top 1)", kRuns, [&](int) { readQueue(definition); });
    const QString longDefinition = accountDefinitionName(context, 2);
    registry.AddConnectionDefinition(ConnectionKind::Server, QStringLiteral("MSSQL"), server, QStringLiteral("LONG"),
                                     QStringLiteral("sa"), QStringLiteral("bench"), longDefinition);
    bench::reportLatency("queue read of a 100 KB text", kRuns / 10, [&](int) { readQueue(longDefinition); });

    ErpSendResultRecorder recorder(registry, context);
    bench::reportLatency("write-back (probe + oa_mysms + commit)", kRuns,
                         [&](int run) { recorder.RecordSendResult(run + 1, SendOutcome::Success); });
    const auto queue = erp.queue(QStringLiteral("ACC"));
    const auto written = std::count_if(queue.begin(), queue.end(), [](const auto& row) { return row.billstate == 1; });
    std::printf("rows taken off the queue: %lld of %d\n", static_cast<long long>(written), kRuns);
    return 0;
}
