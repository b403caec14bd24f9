#pragma once

#include "http/httptransfer.h"

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace muhe {

// Up to `width` requests in flight at once, driven by one thread (no thread per request), on connections kept from one
// request to the next: HTTP/1.1 opens up to `width` of them to a server, and an https server that offers HTTP/2 carries
// them all on one. Each request has the bounds and rules of performHttpRequest on a kept connection (a POST whose body
// left on a connection that then closed unanswered is not sent again); answers come back in whatever order they arrive.
// Nothing is raised. Destroying the window abandons what is in flight.
class HttpRequestWindow {
public:
    struct Finished {
        std::uint64_t tag = 0;
        HttpResult result;
        QByteArray body; // the whole answer when answered, else empty
    };

    explicit HttpRequestWindow(int width);
    ~HttpRequestWindow();
    HttpRequestWindow(const HttpRequestWindow&) = delete;
    HttpRequestWindow& operator=(const HttpRequestWindow&) = delete;

    int width() const;
    int inFlight() const;
    bool full() const { return inFlight() >= width(); }

    // Sends `request` (copied); its answer comes back from collect() with `tag`. Only while not
    // full; a request that cannot even start comes back failed from the next collect().
    void start(std::uint64_t tag, const HttpRequest& request);

    // Drives the transfers until at least one has finished, `wait` has passed or wakeUp() was
    // called, and gives those that finished. Returns at once when nothing is in flight.
    std::vector<Finished> collect(std::chrono::milliseconds wait);
    // Ends a collect() that waits, from any thread.
    void wakeUp();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace muhe
