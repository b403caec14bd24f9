// service-status.json as --status reads it from the application folder: whatever it holds, the
// reader keeps to its bounds, and what it took reads back the same once written again.
#include "fuzzinput.h"

#include "headless/servicestatus.h"

using namespace muhe;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<ServiceStatus> status = parseServiceStatus(fuzz::bytesOf(data, size));
    if (!status)
        return 0;
    FUZZ_CHECK(status->accounts.size() <= 100000);
    const std::optional<ServiceStatus> again = parseServiceStatus(serviceStatusJson(*status));
    FUZZ_CHECK(again && again->pid == status->pid && again->state == status->state &&
               again->accounts.size() == status->accounts.size() && again->unreachable == status->unreachable &&
               again->lastFailure.reason == status->lastFailure.reason &&
               again->startFailures == status->startFailures);
    return 0;
}
