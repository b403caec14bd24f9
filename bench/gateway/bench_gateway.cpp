// One CallGateway "send" against the stand-in on loopback (p50 and p95 over 1,000 calls), and the
// pure parts of a call: building the request body and reading an answer.

#include "gatewaystandin.h"

#include "app/appcontext.h"
#include "data/erp/sendresult.h"
#include "dispatch/gatewayclient.h"
#include "dispatch/gatewayprotocol.h"
#include "dispatch/serviceui.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

class NullUi final : public muhe::ServiceUi {
public:
    void journalEvent(muhe::JournalKind, const QString&, const QString&, const QString&) override {}
    void showAccountAndState() override {}
    void showStateAndMarks(const QString&) override {}
    void showWaitLoading(const QString&) override {}
    void hideWaitLoading() override {}
    void showNotice(const QString&) override {}
};

class CountingRecorder final : public muhe::SendResultRecorder {
public:
    bool RecordSendResult(const muhe::SentMessage&, muhe::SendOutcome outcome, muhe::PooledConnection*) override
    {
        // The comparison adds 1 for a success and 0 for any other outcome; the total is checked
        // against the number of calls after the loop.
        sent += outcome == muhe::SendOutcome::Success;
        return true;
    }
    int sent = 0;
};

const QString kContent =
    QStringLiteral("【沐禾】尊敬的客户，您的订单20260615001已发货，请注意查收。如有疑问请致电客服。");

double percentile(std::vector<double> samples, double fraction)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<std::size_t>(fraction * double(samples.size() - 1) + 0.5);
    return samples[index];
}

void BM_CallGatewaySend(benchmark::State& state)
{
    // The client's context below carries the same account, password and access code; change them
    // together.
    muhe::standin::GatewayStandin gateway(
        {QStringLiteral("acct01"), QStringLiteral("secret"), QStringLiteral("1069"), 1'000'000'000});
    QString error;
    // Port 0 lets the system choose a free one, so the address is asked for only after the start.
    if (!gateway.start(0, &error)) {
        state.SkipWithError(qPrintable(error));
        // SkipWithError only marks the run as failed; the function has to return by itself.
        return;
    }
    muhe::AppContext context;
    context.GatewayUrl = gateway.url();
    context.GwAccount = QStringLiteral("acct01");
    context.GwPassword = QStringLiteral("secret");
    context.GwAccessCode = QStringLiteral("1069");
    NullUi ui;
    CountingRecorder recorder;
    muhe::GatewayClient client(context, ui, &recorder);

    std::vector<double> micros;
    // Room for all samples is made up front, so no reallocation happens between calls.
    micros.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        client.CallGateway(muhe::GatewayAction::Send, QStringLiteral("13800000000"), kContent, 1);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    // A call that fails early could be quicker than a real send and flatter the percentiles, so
    // one missing success marks the whole run as failed.
    if (recorder.sent != static_cast<int>(micros.size()))
        state.SkipWithError("not every call succeeded");
    state.counters["p50_us"] = percentile(micros, 0.50);
    state.counters["p95_us"] = percentile(micros, 0.95);
    gateway.stop();
}
// The fixed count gives the percentiles 1000 samples whatever the speed; real time is used because
// waiting for the answer costs this thread hardly any CPU time.
BENCHMARK(BM_CallGatewaySend)->Iterations(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_RequestBody(benchmark::State& state)
{
    const QString account = QStringLiteral("acct01");
    const QString password = QStringLiteral("secret");
    const QString mobile = QStringLiteral("13800000000");
    const QString extno = QStringLiteral("1069");
    for (auto _ : state) {
        const QByteArray body =
            muhe::gatewayRequestBody(muhe::GatewayAction::Send, account, password, mobile, kContent, extno);
        // Uses the result, so that the compiler cannot drop the work being timed.
        benchmark::DoNotOptimize(body.constData());
    }
}
BENCHMARK(BM_RequestBody);

void BM_ReadAnswer(benchmark::State& state)
{
    const QByteArray answer =
        R"({"status":"0","balance":"99955","list":[{"mid":"M0000000001","mobile":"13800000000","result":"0"}]})";
    for (auto _ : state) {
        const muhe::GatewayVerdict verdict = muhe::interpretGatewayAnswer(muhe::GatewayAction::Send, answer);
        benchmark::DoNotOptimize(verdict.countText.constData());
    }
}
BENCHMARK(BM_ReadAnswer);

} // namespace

BENCHMARK_MAIN();
