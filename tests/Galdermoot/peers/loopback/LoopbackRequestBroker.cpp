/*
 * Answers incoming requests for the loopback back end and passes responses to its client
 * protocols. ProcessRequest tries Hold first, then AnswerScripted, then the base broker's server
 * protocols, and only afterwards applies drops and tells the watcher. The queued, scripted, held,
 * waiting and dropped tables are keyed by protocol and method id and read or changed under
 * CurrentSystemLock. QueueScripted finishes what Hold started: it answers the oldest waiting
 * request, or stores the answer for a later one.
 */
#include "tests/Galdermoot/peers/loopback/LoopbackRequestBroker.h"

#include "Galdermoot/Core/Common/CallProtocolMethodOperation.h"
#include "Galdermoot/Core/Common/ClientProtocol.h"
#include "Galdermoot/Core/Common/DDL.h"
#include "Galdermoot/Core/Common/SystemLock.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteStream.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Transport/Interface/EndPoint.h"
#include "ViroriDeze/Transport/Interface/Message.h"

#include <cstring>

namespace gmloopback {

using namespace Vexmar;

namespace {

// The method id that follows the call id of a request positioned on its call id; 0 when the
// request is too short to hold one.
qUnsignedInt32 LoopbackBrokerMethodOf(const ByteStream* pRequest)
{
    const Buffer* pBuffer = pRequest->GetBuffer();
    // Skips the 4-byte call id without moving the read position, so the call id can still be
    // extracted later.
    const qUnsignedInt32 uiAt = pRequest->GetReadPosition() + 4;
    qUnsignedInt32 uiMethodID = 0;
    // The first test keeps the unsigned subtraction from wrapping. With 13 bytes and position 5,
    // uiAt is 9 and 13 - 9 = 4, so the id is read; with 10 bytes and position 8, uiAt is 12 and
    // the id stays 0.
    if (uiAt <= pBuffer->GetContentSize() && pBuffer->GetContentSize() - uiAt >= 4)
        std::memcpy(&uiMethodID, pBuffer->GetData() + uiAt, 4);
    return uiMethodID;
}

} // namespace

void LoopbackRequestBroker::RouteResponse(qUnsignedInt16 uiProtocolID, Message* pMsg, EndPoint* pEndPoint)
{
    // The cast relies on a ClientSide lookup giving a ClientProtocol. A response whose protocol is
    // not registered is let fall.
    if (Protocol* pProtocol = FindProtocol(uiProtocolID, Protocol::ClientSide))
        static_cast<ClientProtocol*>(pProtocol)->ProcessResponse(pMsg, pEndPoint);
}

void LoopbackRequestBroker::ProcessRequest(qUnsignedInt16 uiProtocolID, ByteStream* pRequest, ByteStream* pResponse,
                                           bool* pbRespond, EndPoint* pEndPoint)
{
    const qUnsignedInt32 uiMethodID = LoopbackBrokerMethodOf(pRequest);
    // Runs before the request is held or answered, so this watcher also hears of requests that
    // then wait.
    if (m_serviceWatcher && FindProtocol(uiProtocolID, Protocol::ServerSide) == nullptr) {
        const Buffer* pBuffer = pRequest->GetBuffer();
        const qUnsignedInt32 uiAt = pRequest->GetReadPosition() + 4;
        // A request that ends right after its call id is still reported, with an empty vector.
        if (uiAt <= pBuffer->GetContentSize())
            m_serviceWatcher(uiProtocolID, std::vector<qByte>(pBuffer->GetData() + uiAt,
                                                              pBuffer->GetData() + pBuffer->GetContentSize()));
    }
    // A held request ends here, unseen by m_watcher; QueueScripted reports it once its answer
    // comes. Since this precedes AnswerScripted, a standing script does not answer a held method.
    if (Hold({uiProtocolID, uiMethodID}, pRequest, pbRespond, pEndPoint))
        return;
    if (!AnswerScripted(uiProtocolID, uiMethodID, pRequest, pResponse, pbRespond))
        ProtocolRequestBroker::ProcessRequest(uiProtocolID, pRequest, pResponse, pbRespond, pEndPoint);
    {
        // Drops are applied after serving, so the server protocol's work is done even though no
        // response leaves. The inner scope releases the lock before m_watcher is called.
        ScopedOptionalCS lock(CurrentSystemLock());
        if (m_setDropped.count({uiProtocolID, uiMethodID}) != 0)
            *pbRespond = false;
    }
    if (!m_watcher)
        return;
    const CallProtocolMethodOperation* pOperation = GetCurrentOperation();
    // A scripted error shows up here because AnswerScripted sets it on the current operation. With
    // no operation the outcome counts as Success.
    const qResult iOutcome = pOperation != nullptr ? pOperation->GetOutcome().GetReturnCode() : QResult::Success;
    m_watcher(uiProtocolID, uiMethodID, *pbRespond ? &iOutcome : nullptr);
}

void LoopbackRequestBroker::SetDropped(qUnsignedInt16 uiProtocolID, qUnsignedInt32 uiMethodID, bool bDropped)
{
    ScopedOptionalCS lock(CurrentSystemLock());
    if (bDropped)
        m_setDropped.insert({uiProtocolID, uiMethodID});
    else
        m_setDropped.erase({uiProtocolID, uiMethodID});
}

void LoopbackRequestBroker::SetScripted(qUnsignedInt16 uiProtocolID, qUnsignedInt32 uiMethodID,
                                        const ScriptedAnswer* pAnswer)
{
    ScopedOptionalCS lock(CurrentSystemLock());
    // The answer is copied and replaces an earlier script of the method; answers already queued
    // are left alone.
    if (pAnswer != nullptr)
        m_mapScripted[{uiProtocolID, uiMethodID}] = *pAnswer;
    else
        m_mapScripted.erase({uiProtocolID, uiMethodID});
}

void LoopbackRequestBroker::SetHeld(qUnsignedInt16 uiProtocolID, qUnsignedInt32 uiMethodID, bool bHeld)
{
    ScopedOptionalCS lock(CurrentSystemLock());
    if (bHeld)
        m_setHeld.insert({uiProtocolID, uiMethodID});
    else
        m_setHeld.erase({uiProtocolID, uiMethodID});
}

// Gives the answer to the request that has waited longest, or queues it when none waits. The
// finder, the send and the watcher are all called inside the lock's scope.
void LoopbackRequestBroker::QueueScripted(qUnsignedInt16 uiProtocolID, qUnsignedInt32 uiMethodID,
                                          const ScriptedAnswer& answer)
{
    ScopedOptionalCS lock(CurrentSystemLock());
    const auto waiting = m_mapWaiting.find({uiProtocolID, uiMethodID});
    // The map keeps a key after its last waiting request is popped, so an empty deque must count
    // as none waiting.
    if (waiting == m_mapWaiting.end() || waiting->second.empty()) {
        m_mapQueued[{uiProtocolID, uiMethodID}].push_back(answer);
        return;
    }
    // Copied, not referenced, because pop_front destroys the element.
    const HeldRequest held = waiting->second.front();
    waiting->second.pop_front();
    // Only the principal id was kept with the request, so its end point is looked up now. If there
    // is none, both the request and this answer are used up.
    EndPoint* pEndPoint = m_finder ? m_finder(held.m_uiPrincipalID) : nullptr;
    if (pEndPoint != nullptr) {
        Message oResponse;
        WriteAnswer(uiProtocolID, held.m_uiCallID, answer, &oResponse);
        pEndPoint->Send(oResponse.GetBuffer(), EndPoint::kSendReliable);
    }
    if (m_watcher) {
        // ProcessRequest returned before its own report, so the watcher hears of the call here,
        // with null when nothing was sent.
        const qResult iOutcome = answer.m_iCode;
        m_watcher(uiProtocolID, uiMethodID, pEndPoint != nullptr ? &iOutcome : nullptr);
    }
}

bool LoopbackRequestBroker::Hold(const MethodKey& key, ByteStream* pRequest, bool* pbRespond, EndPoint* pEndPoint)
{
    ScopedOptionalCS lock(CurrentSystemLock());
    const auto queued = m_mapQueued.find(key);
    // A queued answer wins over holding: it is left in the queue for AnswerScripted to take.
    // Nothing has been extracted yet, so after false the request can still be read from its call
    // id.
    if (m_setHeld.count(key) == 0 || pEndPoint == nullptr || (queued != m_mapQueued.end() && !queued->second.empty()))
        return false;
    HeldRequest held;
    held.m_uiPrincipalID = pEndPoint->GetPrincipalID();
    // A request without its call id cannot be answered later either: it is let fall.
    *pbRespond = false;
    if (DDL::Extract(pRequest, &held.m_uiCallID))
        m_mapWaiting[key].push_back(held);
    return true;
}

void LoopbackRequestBroker::WriteAnswer(qUnsignedInt16 uiProtocolID, qUnsignedInt32 uiCallID,
                                        const ScriptedAnswer& answer, ByteStream* pResponse)
{
    const Result oOutcome(answer.m_iCode, __FILE__, __LINE__);
    WriteProtocolID(pResponse, uiProtocolID, false);
    WriteResult(pResponse, oOutcome);
    DDL::Add(pResponse, uiCallID);
    // An error response ends at the call id, even if the scripted answer has a body.
    if (oOutcome.IsSuccess() && !answer.m_body.empty())
        pResponse->Append(answer.m_body.data(), 1, static_cast<qUnsignedInt32>(answer.m_body.size()));
}

bool LoopbackRequestBroker::AnswerScripted(qUnsignedInt16 uiProtocolID, qUnsignedInt32 uiMethodID,
                                           ByteStream* pRequest, ByteStream* pResponse, bool* pbRespond)
{
    // Copied out under the lock so that the response is written after it is released.
    ScriptedAnswer answer;
    {
        ScopedOptionalCS lock(CurrentSystemLock());
        const auto queued = m_mapQueued.find({uiProtocolID, uiMethodID});
        const auto found = m_mapScripted.find({uiProtocolID, uiMethodID});
        // Queued answers are used up one per request; the standing script stays and is used again
        // once the queue is empty.
        if (queued != m_mapQueued.end() && !queued->second.empty()) {
            answer = queued->second.front();
            queued->second.pop_front();
        } else if (found != m_mapScripted.end()) {
            answer = found->second;
        } else {
            return false;
        }
    }
    // Without its call id a request cannot be answered at all.
    qUnsignedInt32 uiCallID = 0;
    *pbRespond = DDL::Extract(pRequest, &uiCallID);
    // True although nothing was written: the request counts as handled, so ProcessRequest does not
    // pass it to the server protocol.
    if (!*pbRespond)
        return true;
    const Result oOutcome(answer.m_iCode, __FILE__, __LINE__);
    // Lets ProcessRequest report the scripted error to its watcher from the operation's outcome.
    if (CallProtocolMethodOperation* pOperation = GetCurrentOperation(); pOperation != nullptr && !oOutcome.IsSuccess())
        pOperation->SetError(oOutcome);
    WriteAnswer(uiProtocolID, uiCallID, answer, pResponse);
    return true;
}

} // namespace gmloopback
