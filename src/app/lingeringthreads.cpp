/*
 * Counts the live Mark objects in one process-wide atomic, which decides whether the end of the
 * program returns to normal teardown or leaves through quick_exit.
 */
#include "app/lingeringthreads.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace muhe {

namespace {

std::atomic<int>& runningCount()
{
    static std::atomic<int> count{0};
    return count;
}

} // namespace

LingeringThreads::Mark::Mark()
{
    ++runningCount();
}

LingeringThreads::Mark::~Mark()
{
    --runningCount();
}

int LingeringThreads::running()
{
    return runningCount().load();
}

void LingeringThreads::endProcessIfAnyRunning(int exitCode)
{
    if (running() == 0)
        return;
    // quick_exit need not write out stdio buffers, so pending output could be lost.
    std::fflush(nullptr);
    std::quick_exit(exitCode); // no destructor runs, but the at_quick_exit steps do
}

} // namespace muhe
