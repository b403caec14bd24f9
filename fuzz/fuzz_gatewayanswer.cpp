// The gateway's answer body, read as the answer to a send and to a balance query.
#include "fuzzinput.h"

#include "dispatch/gatewayprotocol.h"

using namespace muhe;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray answer = fuzz::bytesOf(data, size);
    for (const GatewayAction action : {GatewayAction::Send, GatewayAction::Balance}) {
        const GatewayVerdict verdict = interpretGatewayAnswer(action, answer);
        // What goes to the error log is one line of bounded length.
        FUZZ_CHECK(!verdict.problem.contains(QLatin1Char('\n')) && !verdict.problem.contains(QLatin1Char('\r')));
        FUZZ_CHECK(verdict.problem.size() <= 1000);
        if (verdict.outcome == GatewayVerdict::Outcome::Success)
            FUZZ_CHECK(verdict.remark.isEmpty());
    }
    return 0;
}
