/*
 * Dispatches incoming remote-call messages. ProcessMessage checks the length prefix and reads the
 * protocol id, then sends a request through ServeRequest and ProcessRequest to its server
 * protocol, or a response to the derived broker's RouteResponse. ProcessLocalMessage takes the
 * same serving path with a null end point, which makes DeliverLocally route the response
 * in-process instead of sending it. The current operation and end point are members saved and
 * restored around the processing, so that it may nest.
 */
#include "Galdermoot/Core/Common/ProtocolRequestBroker.h"

#include "Galdermoot/Core/Common/CallProtocolMethodOperation.h"
#include "Galdermoot/Core/Common/DDL.h"
#include "Galdermoot/Core/Common/LogToClientController.h"
#include "Galdermoot/Core/Common/ProtocolCounters.h"
#include "Galdermoot/Core/Common/ServerProtocol.h"
#include "Galdermoot/Core/Common/SystemLock.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/PerfCounter.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Transport/Interface/EndPoint.h"
#include "ViroriDeze/Transport/Interface/Message.h"

namespace Vexmar {

namespace {

// Read from the bytes as they arrived: the message's own validity check writes the prefix first.
bool HasConsistentPrefix(const Buffer* pBuffer)
{
    const qUnsignedInt32 uiSize = pBuffer->GetContentSize();
    if (uiSize < Message::kPrefixSize)
        return false;
    const qByte* pData = pBuffer->GetData();
    // Little-endian: the bytes 2C 01 00 00 give 300.
    const qUnsignedInt32 uiPrefix = qUnsignedInt32(pData[0]) | qUnsignedInt32(pData[1]) << 8 |
                                    qUnsignedInt32(pData[2]) << 16 | qUnsignedInt32(pData[3]) << 24;
    // The prefix counts only the bytes after itself.
    return uiPrefix == uiSize - Message::kPrefixSize;
}

} // namespace

ProtocolRequestBroker::ProtocolRequestBroker() { ProtocolCounters::Acquire(); }

ProtocolRequestBroker::~ProtocolRequestBroker() { ProtocolCounters::Release(); }

bool ProtocolRequestBroker::RegisterProtocol(Protocol* pProtocol)
{
    ScopedOptionalCS lock(CurrentSystemLock());
    // An occupied id keeps its first protocol; emplace then changes nothing and reports false.
    return m_mapProtocols.emplace(pProtocol->GetProtocolID(), pProtocol).second;
}

bool ProtocolRequestBroker::UnregisterProtocol(Protocol* pProtocol)
{
    ScopedOptionalCS lock(CurrentSystemLock());
    const auto it = m_mapProtocols.find(pProtocol->GetProtocolID());
    // The pointer is compared too, so a protocol refused for a taken id cannot remove the one that
    // holds it.
    if (it != m_mapProtocols.end() && it->second == pProtocol)
        m_mapProtocols.erase(it);
    return true;
}

Protocol* ProtocolRequestBroker::FindProtocol(qUnsignedInt16 uiProtocolID, qUnsignedInt32 uiSide)
{
    ScopedOptionalCS lock(CurrentSystemLock());
    const auto it = m_mapProtocols.find(uiProtocolID);
    // An id registered for the other side counts as not found, so a request is not handed to a
    // client protocol.
    if (it == m_mapProtocols.end() || it->second->GetSide() != uiSide)
        return nullptr;
    return it->second;
}

ServerProtocol* ProtocolRequestBroker::FindServerProtocol(qUnsignedInt16 uiProtocolID)
{
    // The cast relies on every protocol that reports ServerSide being a ServerProtocol.
    return static_cast<ServerProtocol*>(FindProtocol(uiProtocolID, Protocol::ServerSide));
}

void ProtocolRequestBroker::ProcessMessage(CallProtocolMethodOperation* pOperation, EndPoint* pEndPoint,
                                           Buffer* pBuffer)
{
    EndPoint* pPreviousEndPoint = m_pCurrentEndPoint;
    m_pCurrentEndPoint = pEndPoint;
    Message oMsg(pBuffer);
    bool bRequest = false;
    qUnsignedInt16 uiProtocolID = 0;
    // A message whose length prefix disagrees with its size is not read at all.
    const bool bRead = HasConsistentPrefix(pBuffer) && ReadProtocolID(&oMsg, &bRequest, &uiProtocolID);
    // Counts the whole buffer, prefix included.
    if (bRead)
        RecordTraffic(uiProtocolID, pBuffer->GetContentSize());
    if (bRead && bRequest) {
        ServeRequest(pOperation, uiProtocolID, &oMsg, pEndPoint);
    } else if (bRead) {
        // RouteResponse expects the system lock; a request is served without taking it here.
        ScopedOptionalCS lock(CurrentSystemLock());
        RouteResponse(uiProtocolID, &oMsg, pEndPoint);
    }
    // HasError is read after processing, so it also catches reads past the end made while the
    // message was served or routed. If the prefix was wrong, the id logged is 0.
    if (!bRead || oMsg.HasError())
        LogProcessingError(pBuffer, uiProtocolID, pEndPoint);
    m_pCurrentEndPoint = pPreviousEndPoint;
}

void ProtocolRequestBroker::ServeRequest(CallProtocolMethodOperation* pOperation, qUnsignedInt16 uiProtocolID,
                                         Message* pRequest, EndPoint* pEndPoint)
{
    pOperation->Reset();
    CallProtocolMethodOperation* pPreviousOperation = m_pCurrentOperation;
    // ProcessRequest takes errors and the outcome from the current operation, so it has to be set
    // first; the previous one comes back at the end for an outer request.
    m_pCurrentOperation = pOperation;
    Message oResponse;
    bool bRespond = false;
    LogToClientController::RequestBegins();
    ProcessRequest(uiProtocolID, pRequest, &oResponse, &bRespond, pEndPoint);
    LogToClientController::RequestEnded(pEndPoint);
    // A deferred operation gets no response here, even if one was asked for.
    if (!pOperation->IsDeferred() && bRespond) {
        if (pEndPoint != nullptr) {
            pEndPoint->Send(oResponse.GetBuffer(), EndPoint::kSendReliable);
            RecordTraffic(uiProtocolID, oResponse.GetBuffer()->GetContentSize());
        } else {
            DeliverLocally(&oResponse);
        }
    }
    m_pCurrentOperation = pPreviousOperation;
}

void ProtocolRequestBroker::ProcessRequest(qUnsignedInt16 uiProtocolID, ByteStream* pRequest, ByteStream* pResponse,
                                           bool* pbRespond, EndPoint* pEndPoint)
{
    *pbRespond = false;
    qUnsignedInt32 uiCallID = 0;
    // Without its call id a request cannot be answered; the broker logs the short message.
    if (!DDL::Extract(pRequest, &uiCallID))
        return;
    // The return values are gathered apart, because the outcome goes ahead of them on the wire and
    // is known only once the server has run.
    ByteStream oBody;
    if (ServerProtocol* pServer = FindServerProtocol(uiProtocolID)) {
        // A protocol the client core serves belongs to no broker: its errors go to this one's
        // current operation.
        pServer->SetRequestBroker(this);
        pServer->ProcessRequest(pRequest, &oBody, pbRespond, pEndPoint);
    } else {
        // *pbRespond is still false here, so the caller gets no answer either.
        if (uiProtocolID == kRemoteLogProtocolID)
            return;
        if (EventLog::Admits(EventLog::Warning))
            EventLog::GetInstance()->Printf(EventLog::Warning, "Received a request sent to an unknown protocol (ID %u)",
                                            qUnsignedInt32(uiProtocolID));
        // The error becomes the outcome written below, so the caller learns that nothing serves
        // the id.
        if (m_pCurrentOperation != nullptr)
            m_pCurrentOperation->SetError(Result(QResult::NotImplemented, __FILE__, __LINE__));
        *pbRespond = true;
    }
    if (!*pbRespond)
        return;
    const Result oOutcome =
        m_pCurrentOperation != nullptr ? m_pCurrentOperation->GetOutcome() : Result(QResult::Success, nullptr, 0);
    WriteProtocolID(pResponse, uiProtocolID, false);
    WriteResult(pResponse, oOutcome);
    DDL::Add(pResponse, uiCallID);
    // After a failure the response ends with the call id, and whatever the server wrote is
    // dropped.
    if (oOutcome.IsSuccess())
        pResponse->AppendBuffer(*oBody.GetBuffer());
}

Result ProtocolRequestBroker::ProcessLocalMessage(Message* pRequest)
{
    // A second Message over the same buffer does the reading, so pRequest itself is not read from.
    Message oMsg(pRequest->GetBuffer());
    bool bRequest = false;
    qUnsignedInt16 uiProtocolID = 0;
    if (!ReadProtocolID(&oMsg, &bRequest, &uiProtocolID) || !bRequest)
        return Result(QResult::InvalidArgument, __FILE__, __LINE__);
    CallProtocolMethodOperation oOperation;
    oOperation.SetArrival(Time::GetTime());
    EndPoint* pPreviousEndPoint = m_pCurrentEndPoint;
    // Cleared while a local request is served, even inside a remote one, so that
    // GetCurrentEndPoint does not name the outer message's sender.
    m_pCurrentEndPoint = nullptr;
    ServeRequest(&oOperation, uiProtocolID, &oMsg, nullptr);
    m_pCurrentEndPoint = pPreviousEndPoint;
    if (oMsg.HasError()) {
        LogProcessingError(pRequest->GetBuffer(), uiProtocolID, nullptr);
        return Result(QResult::Unknown, __FILE__, __LINE__);
    }
    // Success means only that the request was processed; an error of the method itself travels in
    // the response.
    return Result(QResult::Success, __FILE__, __LINE__);
}

void ProtocolRequestBroker::DeliverLocally(Message* pResponse)
{
    Message oDelivered(pResponse->GetBuffer());
    bool bRequest = false;
    qUnsignedInt16 uiProtocolID = 0;
    if (!ReadProtocolID(&oDelivered, &bRequest, &uiProtocolID))
        return;
    ScopedOptionalCS lock(CurrentSystemLock());
    RouteResponse(uiProtocolID, &oDelivered, nullptr);
}

void ProtocolRequestBroker::RecordTraffic(qUnsignedInt16 uiProtocolID, qUnsignedInt32 uiBytes)
{
    // Indexing adds an empty slot for a new id; the counter is made on its first traffic, named
    // Protocol/12 for id 12.
    std::unique_ptr<PerfCounter>& pCounter = m_mapTraffic[uiProtocolID];
    if (pCounter == nullptr) {
        String strName;
        strName.Format("Protocol/%u", qUnsignedInt32(uiProtocolID));
        pCounter = std::make_unique<PerfCounter>(strName.CStr(), Time::GetTime(), true, "Traffic of the protocol");
    }
    CountNow(pCounter.get(), uiBytes);
}

const PerfCounter* ProtocolRequestBroker::GetTraffic(qUnsignedInt16 uiProtocolID) const
{
    // Uses find because indexing would add an entry for an id without traffic.
    const auto it = m_mapTraffic.find(uiProtocolID);
    return it != m_mapTraffic.end() ? it->second.get() : nullptr;
}

void ProtocolRequestBroker::LogProcessingError(const Buffer* pBuffer, qUnsignedInt16 uiProtocolID,
                                               EndPoint* pEndPoint) const
{
    // Tested first, so the end point text is not built for nothing.
    if (!EventLog::Admits(EventLog::Error))
        return;
    String strEndPoint;
    if (pEndPoint != nullptr)
        strEndPoint.Format("  EndPoint: CID=%u PID=%u URL=%s", pEndPoint->GetConnectionID(),
                           pEndPoint->GetPrincipalID(), pEndPoint->GetURL().GetText().CStr());
    else
        strEndPoint = "  <EndPoint is NULL>";
    EventLog::GetInstance()->Printf(EventLog::Error,
                                    "%sProtocolRequestBroker: Error processing message. pBuffer=%p Protocol ID=%u "
                                    "CntSize=%u Size=%u%s",
                                    GetKindName(), static_cast<const void*>(pBuffer), qUnsignedInt32(uiProtocolID),
                                    pBuffer->GetContentSize(), pBuffer->GetSize(), strEndPoint.CStr());
}

} // namespace Vexmar
