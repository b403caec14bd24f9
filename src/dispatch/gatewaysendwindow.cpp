#include "dispatch/gatewaysendwindow.h"

#include "app/appcontext.h"
#include "dispatch/gatewayclient.h"
#include "dispatch/gatewayexchange.h"
#include "dispatch/gatewayhttp.h"

#include <exception>
#include <utility>

namespace muhe {

GatewaySendWindow::GatewaySendWindow(const AppContext& context, const GatewayClient& client, int width)
    : m_context(context)
    , m_connectTimeout(client.connectTimeout())
    , m_responseTimeout(client.responseTimeout())
    , m_http(width)
{}

void GatewaySendWindow::start(const SentMessage& message)
{
    HttpRequest request;
    try {
        request = gatewayHttpRequest(m_context.GatewayUrl,
                                     gatewayRequestBody(GatewayAction::Send, m_context.GwAccount.get(),
                                                        m_context.GwPassword.get(), message.mobile, message.content,
                                                        m_context.GwAccessCode.get()),
                                     m_connectTimeout, m_responseTimeout);
    } catch (const std::exception& error) {
        // As a single call takes it: nothing went out, and the message counts as unanswered.
        m_unsent.push_back(
            Answer{message, verdictOf(GatewayAction::Send, GatewayExchange{false, {}, QString::fromUtf8(error.what())})});
        return;
    }
    const std::uint64_t tag = m_nextTag++;
    m_inFlight.emplace(tag, message);
    m_http.start(tag, request);
}

std::vector<GatewaySendWindow::Answer> GatewaySendWindow::collect(std::chrono::milliseconds wait)
{
    std::vector<Answer> answers = std::exchange(m_unsent, {});
    if (!answers.empty())
        wait = std::chrono::milliseconds(0);
    for (HttpRequestWindow::Finished& finished : m_http.collect(wait)) {
        const auto message = m_inFlight.find(finished.tag);
        if (message == m_inFlight.end())
            continue;
        answers.push_back(Answer{message->second,
                                 verdictOf(GatewayAction::Send,
                                           gatewayExchangeOf(finished.result, std::move(finished.body)))});
        m_inFlight.erase(message);
    }
    return answers;
}

} // namespace muhe
