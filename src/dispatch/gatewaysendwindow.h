#pragma once

#include "data/sendresult.h"
#include "dispatch/gatewayprotocol.h"
#include "platform/httprequestwindow.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

namespace muhe {

class AppContext;
class GatewayClient;

// The sends of a burst, up to `width` in flight at once on connections kept for the burst: each
// message's request goes out when it is started, and what the gateway made of it comes back when
// its answer has arrived, in whatever order. Every request has the bounds of a single call. Used
// by the one thread that owns it; nothing is published here (GatewayClient::settleSend does).
class GatewaySendWindow {
public:
    struct Answer {
        SentMessage message;
        GatewayVerdict verdict;
    };

    // The account, address and time limits are those of `context` and `client` now.
    GatewaySendWindow(const AppContext& context, const GatewayClient& client, int width);

    bool full() const { return inFlight() >= m_http.width(); }
    int inFlight() const { return m_http.inFlight() + static_cast<int>(m_unsent.size()); }

    void start(const SentMessage& message);
    // The answers that arrive within `wait` (at least one when any is in flight and none is late).
    std::vector<Answer> collect(std::chrono::milliseconds wait);

private:
    const AppContext& m_context;
    std::chrono::milliseconds m_connectTimeout;
    std::chrono::milliseconds m_responseTimeout;
    HttpRequestWindow m_http;
    std::map<std::uint64_t, SentMessage> m_inFlight;
    std::vector<Answer> m_unsent; // messages whose request could not be made, for the next collect
    std::uint64_t m_nextTag = 1;
};

} // namespace muhe
