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
// each, in order: they come before its standing script or its server protocol's answer. A method
// can be held: a request of it that finds no queued answer waits, unanswered, for the next answer
// queued for the method, which is sent at once on the end point the request came from (let fall
// when that principal's end point is gone).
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
    // Unheld, a method's new requests are answered as before; those already waiting still wait for
    // the next queued answer.
    void SetHeld(Vexmar::qUnsignedInt16 uiProtocolID, Vexmar::qUnsignedInt32 uiMethodID, bool bHeld);
    // Finds the end point a principal is connected on, for answering a held request; without one a
    // held request is let fall when its answer comes.
    using EndPointFinder = std::function<Vexmar::EndPoint*(Vexmar::qUnsignedInt32 uiPrincipalID)>;
    void SetEndPointFinder(EndPointFinder finder) { m_finder = std::move(finder); }
    void SetAnswerWatcher(AnswerWatcher watcher) { m_watcher = std::move(watcher); }
    // Hears every request of a protocol that no server protocol of this broker serves (the
    // services' requests, answered by script or refused as unknown): its bytes from the method id on.
    using ServiceRequestWatcher =
        std::function<void(Vexmar::qUnsignedInt16 uiProtocolID, const std::vector<Vexmar::qByte>& request)>;
    void SetServiceRequestWatcher(ServiceRequestWatcher watcher) { m_serviceWatcher = std::move(watcher); }

private:
    struct HeldRequest {
        Vexmar::qUnsignedInt32 m_uiCallID = 0;
        Vexmar::qUnsignedInt32 m_uiPrincipalID = 0;
    };
    using MethodKey = std::pair<Vexmar::qUnsignedInt16, Vexmar::qUnsignedInt32>;

    AnswerWatcher m_watcher;
    EndPointFinder m_finder;
    ServiceRequestWatcher m_serviceWatcher;
    // The scripted answer's response, written in place of the server protocol's; false when the
    // method's answer is not scripted.
    bool AnswerScripted(Vexmar::qUnsignedInt16 uiProtocolID, Vexmar::qUnsignedInt32 uiMethodID,
                        Vexmar::ByteStream* pRequest, Vexmar::ByteStream* pResponse, bool* pbRespond);
    // The request of a held method kept to wait for its answer; false when the method is not held.
    bool Hold(const MethodKey& key, Vexmar::ByteStream* pRequest, bool* pbRespond, Vexmar::EndPoint* pEndPoint);
    // The response carrying the answer to the call.
    void WriteAnswer(Vexmar::qUnsignedInt16 uiProtocolID, Vexmar::qUnsignedInt32 uiCallID,
                     const ScriptedAnswer& answer, Vexmar::ByteStream* pResponse);

    std::set<MethodKey> m_setDropped;
    std::map<MethodKey, ScriptedAnswer> m_mapScripted;
    std::map<MethodKey, std::deque<ScriptedAnswer>> m_mapQueued;
    std::set<MethodKey> m_setHeld;
    std::map<MethodKey, std::deque<HeldRequest>> m_mapWaiting;
};

} // namespace gmloopback
