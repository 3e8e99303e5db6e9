#pragma once

#include "Galdermoot/Core/Common/ProtocolRequestBroker.h"

#include "ViroriDeze/Core/ByteArray.h"

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace gmloopback {

// The broker of the loopback back end's stream manager: requests go to the server protocols
// registered with it and their responses back on the end point they came from; responses to the
// back end's own calls go to the client protocols registered with it. A method can be dropped:
// its requests are served, but no response leaves, so the caller waits until its deadline. A
// watcher hears of every request served: its protocol, its method and the outcome its response
// carries (none when the response was dropped). A method's answer can be scripted: an error code,
// or a success whose body (from the response's method id on) is given as bytes; its requests then
// reach no server protocol. Answers can also be queued for a method's next requests, one request
// each, in order: they come before its standing script or its server protocol's answer.
class LoopbackRequestBroker : public Vexmar::ProtocolRequestBroker {
public:
    void RouteResponse(Vexmar::qUnsignedInt16 uiProtocolID, Vexmar::Message* pMsg, Vexmar::EndPoint* pEndPoint) override;
    const Vexmar::qChar* GetKindName() const override { return "Server"; }
    void ProcessRequest(Vexmar::qUnsignedInt16 uiProtocolID, Vexmar::ByteStream* pRequest, Vexmar::ByteStream* pResponse,
                        bool* pbRespond, Vexmar::EndPoint* pEndPoint) override;

    using AnswerWatcher = std::function<void(Vexmar::qUnsignedInt16 uiProtocolID, Vexmar::qUnsignedInt32 uiMethodID,
                                             const Vexmar::qResult* piOutcome)>;

    struct ScriptedAnswer {
        Vexmar::qResult m_iCode = 0;
        // From the method id on; sent only with a success code.
        Vexmar::ByteArray::Bytes m_body;
    };

    void SetDropped(Vexmar::qUnsignedInt16 uiProtocolID, Vexmar::qUnsignedInt32 uiMethodID, bool bDropped);
    // Null goes back to the server protocol's own answers.
    void SetScripted(Vexmar::qUnsignedInt16 uiProtocolID, Vexmar::qUnsignedInt32 uiMethodID,
                     const ScriptedAnswer* pAnswer);
    // The answer of the method's next request not yet given one.
    void QueueScripted(Vexmar::qUnsignedInt16 uiProtocolID, Vexmar::qUnsignedInt32 uiMethodID,
                       const ScriptedAnswer& answer);
    void SetAnswerWatcher(AnswerWatcher watcher) { m_watcher = std::move(watcher); }
    // Hears every request of a protocol that no server protocol of this broker serves (the
    // services' requests, answered by script or refused as unknown): its bytes from the method id on.
    using ServiceRequestWatcher =
        std::function<void(Vexmar::qUnsignedInt16 uiProtocolID, const std::vector<Vexmar::qByte>& request)>;
    void SetServiceRequestWatcher(ServiceRequestWatcher watcher) { m_serviceWatcher = std::move(watcher); }

private:
    AnswerWatcher m_watcher;
    ServiceRequestWatcher m_serviceWatcher;
    // The scripted answer's response, written in place of the server protocol's; false when the
    // method's answer is not scripted.
    bool AnswerScripted(Vexmar::qUnsignedInt16 uiProtocolID, Vexmar::qUnsignedInt32 uiMethodID,
                        Vexmar::ByteStream* pRequest, Vexmar::ByteStream* pResponse, bool* pbRespond);

    std::set<std::pair<Vexmar::qUnsignedInt16, Vexmar::qUnsignedInt32>> m_setDropped;
    std::map<std::pair<Vexmar::qUnsignedInt16, Vexmar::qUnsignedInt32>, ScriptedAnswer> m_mapScripted;
    std::map<std::pair<Vexmar::qUnsignedInt16, Vexmar::qUnsignedInt32>, std::deque<ScriptedAnswer>> m_mapQueued;
};

} // namespace gmloopback
