#pragma once

#include "data/erp/sendresult.h"
#include "dispatch/gatewayprotocol.h"
#include "http/httprequestwindow.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace muhe {

class AppContext;
class GatewayClient;

// The sends of a burst, up to `width` in flight at once on connections kept for the burst: each
// message's request goes out when it is started, and what the gateway made of it comes back when
// its answer has arrived, in whatever order. Every request has the bounds of a single call.
//
// A thread of the window's own drives the requests, so that an answer is read when it arrives
// even while the owner waits on the ERP: its time limit never runs out on an answer that came in
// time. The owner starts and collects; nothing is published here (GatewayClient::settleSend
// does). Destroying the window abandons what is still in flight and joins its thread at once.
class GatewaySendWindow {
public:
    struct Answer {
        SentMessage message;
        GatewayVerdict verdict;
    };

    // The account, address and time limits are those of `context` and `client` now.
    GatewaySendWindow(const AppContext& context, const GatewayClient& client, int width);
    ~GatewaySendWindow();
    GatewaySendWindow(const GatewaySendWindow&) = delete;
    GatewaySendWindow& operator=(const GatewaySendWindow&) = delete;

    int width() const { return m_width; }
    // Started and not collected yet.
    int inFlight() const { return m_inFlight; }
    bool full() const { return m_inFlight >= m_width; }

    void start(const SentMessage& message);
    // The answers that have arrived, waiting up to `wait` for the first when none has; at once
    // when nothing is in flight.
    std::vector<Answer> collect(std::chrono::milliseconds wait);

private:
    void drive();

    const AppContext& m_context;
    const std::chrono::milliseconds m_connectTimeout;
    const std::chrono::milliseconds m_responseTimeout;
    const int m_width;
    // The owner's.
    std::map<std::uint64_t, SentMessage> m_messages;
    int m_inFlight = 0;
    std::uint64_t m_nextTag = 1;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::pair<std::uint64_t, HttpRequest>> m_toStart; // guarded
    std::vector<HttpRequestWindow::Finished> m_finished;         // guarded
    std::vector<Answer> m_unsent; // the owner's: messages whose request could not be made
    bool m_stopping = false;      // guarded

    HttpRequestWindow m_http; // the driving thread's, but for wakeUp()
    std::thread m_driver;     // last: it uses all of the above
};

} // namespace muhe
