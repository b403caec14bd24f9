// muhe-sms-service-fast --clock-scale N [the service's arguments]: the headless service whose
// worker's clock runs N times faster than real time, for tests and benchmarks that run the
// service as a process of its own.

#include "headless/headlessservice.h"
#include "scaledclock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3 || std::strcmp(argv[1], "--clock-scale") != 0 || std::atoi(argv[2]) < 1) {
        std::fprintf(stderr, "usage: %s --clock-scale N [service arguments]\n", argv[0]);
        return 2;
    }
    muhe::test::ScaledClock clock(std::atoi(argv[2]));
    std::vector<char*> arguments{argv[0]};
    arguments.insert(arguments.end(), argv + 3, argv + argc);
    arguments.push_back(nullptr);
    return muhe::runHeadlessService(int(arguments.size()) - 1, arguments.data(), clock);
}
