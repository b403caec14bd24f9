#pragma once

#include "dispatch/gatewayprotocol.h"
#include "http/httptransfer.h"

#include <QString>

#include <chrono>

namespace muhe {

class AppContext;
class HttpConnection;
class PooledConnection;
class SendResultRecorder;
class ServiceUi;
struct SentMessage;

// The only way to the SMS gateway. One call makes one POST to AppContext::GatewayUrl and
// publishes what came of it: the gateway state and balance texts, ServiceState (kServicePolling
// after a success, kServiceGatewayFailed after a failure), the write-back of a sent message, a
// journal row for every send, and last the status-bar refresh. Calls may run on several threads at once; the client
// holds nothing that a call changes.
class GatewayClient {
public:
    // The time limits of one call unless set otherwise: connecting, then the whole answer.
    static constexpr std::chrono::milliseconds kConnectTimeout = kHttpConnectTimeout;
    static constexpr std::chrono::milliseconds kResponseTimeout = kHttpAnswerTimeout;

    // `recorder` may be null only for a client that never sends.
    GatewayClient(AppContext& context, ServiceUi& ui, SendResultRecorder* recorder);

    // Blocks for the whole exchange (at most the connect plus the response time-out). `mobile`
    // and `content` go out as given; both are empty and `smsId` is -1 for a balance query. The
    // request goes on a connection of its own, or on `connection` when one is kept for a run of
    // calls.
    // An accepted message's write-back goes out on `erpConnection` (the worker's turn), else on
    // a connection of its own.
    void CallGateway(GatewayAction action, const QString& mobile, const QString& content, int smsId,
                     HttpConnection* connection = nullptr, PooledConnection* erpConnection = nullptr);

    // Publishes what came of a send whose exchange ran elsewhere (a burst's window of sends in
    // flight), as CallGateway does after its own; an accepted message goes to `recorder`.
    void settleSend(const SentMessage& message, const GatewayVerdict& verdict, SendResultRecorder* recorder);

    // For tests; the defaults are kConnectTimeout and kResponseTimeout.
    void setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds response);
    // The longest one call blocks.
    std::chrono::milliseconds exchangeBound() const { return m_connectTimeout + m_responseTimeout; }
    std::chrono::milliseconds connectTimeout() const { return m_connectTimeout; }
    std::chrono::milliseconds responseTimeout() const { return m_responseTimeout; }

private:
    void settle(const GatewayVerdict& verdict, GatewayAction action, const QString& mobile, const QString& content,
                int smsId, SendResultRecorder* recorder, PooledConnection* erpConnection);
    void publish(const GatewayVerdict& verdict, GatewayAction action, const QString& mobile, const QString& content,
                 int smsId, SendResultRecorder* recorder, PooledConnection* erpConnection);
    void logError(int smsId, const QString& message) const;

    AppContext& m_context;
    ServiceUi& m_ui;
    SendResultRecorder* m_recorder;
    std::chrono::milliseconds m_connectTimeout = kConnectTimeout;
    std::chrono::milliseconds m_responseTimeout = kResponseTimeout;
};

} // namespace muhe
