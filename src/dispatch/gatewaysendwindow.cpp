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
    , m_width(std::max(width, 1))
    , m_http(m_width)
    , m_driver([this] { drive(); })
{}

GatewaySendWindow::~GatewaySendWindow()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_http.wakeUp();
    m_driver.join();
}

void GatewaySendWindow::start(const SentMessage& message)
{
    ++m_inFlight;
    HttpRequest request;
    try {
        request = gatewayHttpRequest(
            m_context.GatewayUrl, gatewayRequestBodyOf(m_context, GatewayAction::Send, message.mobile, message.content),
            m_connectTimeout, m_responseTimeout);
    } catch (const std::exception& error) {
        // As a single call takes it: nothing went out, and the message counts as unanswered.
        m_unsent.push_back(Answer{
            message, verdictOf(GatewayAction::Send, GatewayExchange{false, {}, QString::fromUtf8(error.what())})});
        return;
    }
    const std::uint64_t tag = m_nextTag++;
    m_messages.emplace(tag, message);
    {
        std::lock_guard lock(m_mutex);
        m_toStart.emplace_back(tag, std::move(request));
    }
    m_changed.notify_all();
    m_http.wakeUp();
}

std::vector<GatewaySendWindow::Answer> GatewaySendWindow::collect(std::chrono::milliseconds wait)
{
    std::vector<Answer> answers = std::exchange(m_unsent, {});
    std::vector<HttpRequestWindow::Finished> finished;
    {
        std::unique_lock lock(m_mutex);
        if (answers.empty() && m_inFlight > 0)
            m_changed.wait_for(lock, wait, [this] { return !m_finished.empty(); });
        finished = std::exchange(m_finished, {});
    }
    for (HttpRequestWindow::Finished& done : finished) {
        const auto message = m_messages.find(done.tag);
        if (message == m_messages.end())
            continue;
        answers.push_back(Answer{message->second,
                                 verdictOf(GatewayAction::Send, gatewayExchangeOf(done.result, std::move(done.body)))});
        m_messages.erase(message);
    }
    m_inFlight -= static_cast<int>(answers.size());
    return answers;
}

void GatewaySendWindow::drive()
{
    for (;;) {
        std::deque<std::pair<std::uint64_t, HttpRequest>> toStart;
        {
            std::unique_lock lock(m_mutex);
            if (m_http.inFlight() == 0)
                m_changed.wait(lock, [this] { return m_stopping || !m_toStart.empty(); });
            if (m_stopping)
                return;
            toStart.swap(m_toStart);
        }
        for (auto& [tag, request] : toStart)
            m_http.start(tag, request);
        std::vector<HttpRequestWindow::Finished> done = m_http.collect(std::chrono::seconds(1));
        if (done.empty())
            continue;
        {
            std::lock_guard lock(m_mutex);
            for (auto& finished : done)
                m_finished.push_back(std::move(finished));
        }
        m_changed.notify_all();
    }
}

} // namespace muhe
