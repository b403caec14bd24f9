#pragma once

namespace muhe {

// Threads that nobody waits for. A thread that waits on something outside (a login test that may
// take its whole time-out) goes on after the window that started it has closed, so that the
// main thread never waits for the network. Such a thread still uses what the program lent it
// (the context, the connection registry): while one runs, the program must not destroy those, so
// at its end it leaves at once instead of tidying up.
class LingeringThreads {
public:
    // Held by such a thread for as long as it runs.
    class Mark {
    public:
        Mark();
        ~Mark();
        Mark(const Mark&) = delete;
        Mark& operator=(const Mark&) = delete;
    };

    static int running();
    // Ends the process at once with `exitCode` (standard streams flushed, nothing destroyed) when
    // such a thread still runs; returns otherwise.
    static void endProcessIfAnyRunning(int exitCode);
};

} // namespace muhe
