#pragma once

#include "Galdermoot/Core/Common/ProtocolRequestBrokerInterface.h"

#include <map>
#include <memory>

namespace Vexmar {

class Buffer;
class EndPoint;
class PerfCounter;
class ServerProtocol;

// Receives every message of a stream manager: a request is served by the server protocol of its
// id and answered on the end point it came from; a response is routed by the derived broker. The
// protocols registered with it are not owned.
class ProtocolRequestBroker : public ProtocolRequestBrokerInterface {
public:
    // Requests for this protocol are dropped silently when nothing serves them.
    static constexpr qUnsignedInt16 kRemoteLogProtocolID = 1;

    ProtocolRequestBroker();
    ~ProtocolRequestBroker() override;
    ProtocolRequestBroker(const ProtocolRequestBroker&) = delete;
    ProtocolRequestBroker& operator=(const ProtocolRequestBroker&) = delete;

    // One received message (its buffer starts with the length prefix). A message that is not
    // valid, or that the processing read past its end, is logged with its buffer and end point.
    virtual void ProcessMessage(CallProtocolMethodOperation* pOperation, EndPoint* pEndPoint, Buffer* pBuffer);
    // Serves the request (its stream past the protocol id byte) and, when *pbRespond, writes the
    // whole response: header, outcome, call id and, on success, the return values.
    virtual void ProcessRequest(qUnsignedInt16 uiProtocolID, ByteStream* pRequest, ByteStream* pResponse,
                                bool* pbRespond, EndPoint* pEndPoint);
    // A response, positioned past its protocol id byte; called under the system lock.
    virtual void RouteResponse(qUnsignedInt16 uiProtocolID, Message* pMsg, EndPoint* pEndPoint) = 0;
    // "Client" or "Server": the first word of the broker's log lines.
    virtual const qChar* GetKindName() const = 0;

    // False when the id is taken.
    bool RegisterProtocol(Protocol* pProtocol) override;
    bool UnregisterProtocol(Protocol* pProtocol) override;
    Protocol* FindProtocol(qUnsignedInt16 uiProtocolID, qUnsignedInt32 uiSide) override;
    CallProtocolMethodOperation* GetCurrentOperation() const override { return m_pCurrentOperation; }
    Result ProcessLocalMessage(Message* pRequest) override;

    // The end point of the message being processed, or null.
    EndPoint* GetCurrentEndPoint() const { return m_pCurrentEndPoint; }
    // The bytes received and sent for the protocol id ("Protocol/<id>"), or null before any.
    const PerfCounter* GetTraffic(qUnsignedInt16 uiProtocolID) const;

protected:
    virtual ServerProtocol* FindServerProtocol(qUnsignedInt16 uiProtocolID);

private:
    // Serves a request; its response goes back on the end point, or to the in-process caller when
    // there is none.
    void ServeRequest(CallProtocolMethodOperation* pOperation, qUnsignedInt16 uiProtocolID, Message* pRequest,
                      EndPoint* pEndPoint);
    void DeliverLocally(Message* pResponse);
    void LogProcessingError(const Buffer* pBuffer, qUnsignedInt16 uiProtocolID, EndPoint* pEndPoint) const;
    void RecordTraffic(qUnsignedInt16 uiProtocolID, qUnsignedInt32 uiBytes);

    std::map<qUnsignedInt16, Protocol*> m_mapProtocols;
    std::map<qUnsignedInt16, std::unique_ptr<PerfCounter>> m_mapTraffic;
    CallProtocolMethodOperation* m_pCurrentOperation = nullptr;
    EndPoint* m_pCurrentEndPoint = nullptr;
};

} // namespace Vexmar
