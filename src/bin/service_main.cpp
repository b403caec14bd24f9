/*
 * Starts the headless service and returns its result as exit code.
 */
#include "headless/headlessservice.h"

int main(int argc, char** argv)
{
    return muhe::runHeadlessService(argc, argv);
}
