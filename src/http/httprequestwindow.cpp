/*
 * Runs up to `width` HTTP requests at once on one libcurl multi handle. start() puts a request
 * into a free slot, and collect() drives the transfers, returns the finished ones with their tags
 * and frees their slots. A request that cannot start is not reported by start() but comes out of
 * the next collect(). Slots are used without a lock, so start() and collect() must not overlap;
 * wakeUp() keeps to an atomic flag and curl_multi_wakeup, and can end a waiting collect() from
 * another thread.
 */
#include "http/httprequestwindow.h"

#include "http/curltransfer.h"

#include <algorithm>
#include <atomic>
#include <list>

namespace muhe {

namespace {

struct MultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// One place in the window: a kept easy handle and, while busy, its request and transfer.
struct Slot {
    // Outlives release(), so the next request in this slot finds the easy handle and header list
    // ready.
    detail::KeptHandle kept;
    bool busy = false;
    std::uint64_t tag = 0;
    // A copy, because libcurl's options point into it after start() has returned.
    HttpRequest request;
    QByteArray address;
    QByteArray body;
    HttpBodySink sink;
    detail::CurlTransfer transfer;
};

} // namespace

struct HttpRequestWindow::State {
    int width = 1;
    std::unique_ptr<CURLM, MultiCleanup> multi;
    std::list<Slot> slots; // stable addresses: libcurl and the callbacks point into them
    std::vector<Finished> failedAtStart;
    std::atomic<bool> woken{false};

    // Prefers an idle slot and adds one only while there are fewer than `width`; null means all
    // are busy. The slot is not marked here, so a start that fails later leaves it free.
    Slot* freeSlot()
    {
        for (Slot& slot : slots) {
            if (!slot.busy)
                return &slot;
        }
        if (static_cast<int>(slots.size()) >= width)
            return nullptr;
        return &slots.emplace_back();
    }
    int busy() const
    {
        return static_cast<int>(std::count_if(slots.begin(), slots.end(), [](const Slot& s) { return s.busy; }));
    }
    // The handle leaves the multi handle before its options are reset, and the request they point
    // into is dropped last.
    void release(Slot& slot)
    {
        if (CURL* h = slot.kept.handle.get()) {
            curl_multi_remove_handle(multi.get(), h);
            detail::forgetTransfer(h);
        }
        slot.busy = false;
        slot.request = HttpRequest();
        slot.body.clear();
    }
};

HttpRequestWindow::HttpRequestWindow(int width)
    : m_state(std::make_unique<State>())
{
    m_state->width = std::max(width, 1);
    // Leaves `multi` null, which start() turns into a failed result for each request.
    if (detail::initialiseCurl() != CURLE_OK)
        return;
    m_state->multi.reset(curl_multi_init());
    if (CURLM* multi = m_state->multi.get()) {
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(m_state->width));
        curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(m_state->width));
        curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
    }
}

HttpRequestWindow::~HttpRequestWindow()
{
    // The easy handles leave the multi handle before either goes.
    for (Slot& slot : m_state->slots) {
        if (slot.busy)
            m_state->release(slot);
    }
    m_state->slots.clear();
}

int HttpRequestWindow::width() const
{
    return m_state->width;
}

// Failed starts count until collect() hands them out, so a caller that loops until this is 0
// misses none: 2 busy slots and 1 failed start give 3.
int HttpRequestWindow::inFlight() const
{
    return m_state->busy() + static_cast<int>(m_state->failedAtStart.size());
}

void HttpRequestWindow::start(std::uint64_t tag, const HttpRequest& request)
{
    const auto failNow = [&](const QString& error) {
        m_state->failedAtStart.push_back(Finished{tag, detail::failedResult(error), QByteArray()});
    };
    Slot* slot = m_state->freeSlot();
    if (!slot) {
        failNow(QStringLiteral("同时进行的请求已满"));
        return;
    }
    CURL* h = slot->kept.get();
    if (!m_state->multi || !h) {
        failNow(QStringLiteral("无法创建 HTTP 请求：curl_multi_init 或 curl_easy_init"));
        return;
    }
    try {
        slot->tag = tag;
        slot->request = request;
        slot->address = request.url.toUtf8();
        slot->body.clear();
        slot->sink = collectBody(slot->body);
        // A fresh transfer drops the byte count, failure and flags of the slot's last request. It
        // must come before configureTransfer, which stores its address in the handle.
        slot->transfer = detail::CurlTransfer();
        slot->transfer.sink = &slot->sink;
        curl_slist* headers = slot->kept.headerList(slot->request.headers);
        detail::configureTransfer(h, slot->request, slot->address, slot->transfer, headers, true);
        // Over https, waits for a connection being set up that may carry it (HTTP/2) instead of
        // opening another. Not over http, which has no HTTP/2 here: libcurl would then hold the
        // request back until the connection's request before it has been answered.
        if (slot->request.url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive))
            curl_easy_setopt(h, CURLOPT_PIPEWAIT, 1L);
        if (const CURLMcode added = curl_multi_add_handle(m_state->multi.get(), h); added != CURLM_OK) {
            detail::forgetTransfer(h);
            failNow(QString::fromUtf8(curl_multi_strerror(added)));
            return;
        }
        slot->busy = true;
    } catch (const std::exception& error) {
        // What throws here comes before the handle is added, so it only needs resetting, and the
        // slot is still free.
        detail::forgetTransfer(h);
        failNow(QString::fromUtf8(error.what()));
    }
}

std::vector<HttpRequestWindow::Finished> HttpRequestWindow::collect(std::chrono::milliseconds wait)
{
    // Failed starts are handed out even without a multi handle. If there are some, the loop below
    // moves the transfers once and returns without waiting.
    std::vector<Finished> finished = std::exchange(m_state->failedAtStart, {});
    CURLM* multi = m_state->multi.get();
    if (!multi || m_state->busy() == 0)
        return finished;
    // Fixed once, so that repeated polls do not lengthen the wait. With a wait of 0 the transfers
    // still advance once.
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            const auto slot = std::find_if(m_state->slots.begin(), m_state->slots.end(), [&](const Slot& s) {
                return s.busy && s.kept.handle.get() == message->easy_handle;
            });
            if (slot == m_state->slots.end())
                continue;
            // Must be complete before release(), which clears the body and takes the handle out;
            // libcurl's message is not valid after that.
            Finished done{slot->tag, detail::transferResult(message->easy_handle, message->data.result, slot->transfer),
                          QByteArray()};
            // A failed or stopped request comes back without the part of the body that had
            // arrived.
            if (done.result.outcome == HttpResult::Outcome::Answered)
                done.body = slot->body;
            finished.push_back(std::move(done));
            m_state->release(*slot);
        }
        const auto left = until - std::chrono::steady_clock::now();
        // The flag is tested last, so it is used up only when nothing else ends the wait.
        // Otherwise it stays set and may cut a later collect() short.
        if (!finished.empty() || left <= std::chrono::milliseconds(0) || m_state->busy() == 0 ||
            m_state->woken.exchange(false))
            return finished;
        // Woken by the sockets; at least once a second, so that the callbacks can watch the
        // answer time-outs.
        const auto pollMs =
            std::clamp<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1, 1, 1000);
        // The added 1 makes up for rounding down: 0.4 ms left polls for 1 ms instead of spinning
        // at 0, and 2500 ms left polls for 1000 ms before the loop looks again.
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(pollMs), nullptr);
    }
}

void HttpRequestWindow::wakeUp()
{
    // Set before the wake-up, so that a collect() coming out of its poll finds it.
    m_state->woken = true;
    if (CURLM* multi = m_state->multi.get())
        curl_multi_wakeup(multi);
}

} // namespace muhe
