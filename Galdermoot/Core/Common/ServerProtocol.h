#pragma once

#include "Galdermoot/Core/Common/Protocol.h"
#include "ViroriDeze/Platform/Core/Result.h"

namespace Vexmar {

class ByteStream;
class CallProtocolMethodOperation;
class PerfCounter;

// The side of a protocol that serves requests: those the back end sends the client unasked, and
// those of an in-process client. The broker hands it each request past the call id; the generated
// dispatcher decodes the arguments, calls the operation and writes the response body.
class ServerProtocol : public Protocol {
public:
    // Requests that take longer than this are counted as slow.
    static constexpr qInt64 kSlowRequestMs = 500;

    explicit ServerProtocol(qUnsignedInt32 uiFlags = External, const qChar* szName = "<unknown>");
    ~ServerProtocol() override;

    const qChar* GetClassName() const override;
    bool IsAKindOf(const qChar* szClassName) const override;
    Side GetSide() const override { return ServerSide; }

    // Reads the method id and what follows from the request; on success writes the method id with
    // bit 15 and the return values into the response body. 0x80010002 for an unknown method.
    virtual qResult DispatchRequest(ByteStream* pRequest, ByteStream* pResponseBody) = 0;

    // One request, the stream positioned on its method id. *pbRespond tells whether a response is
    // due; an error goes to the broker's current operation as the response's outcome.
    void ProcessRequest(ByteStream* pRequest, ByteStream* pResponseBody, bool* pbRespond, EndPoint* pEndPoint);

    // The operation of the request being processed (for deferral and errors); null outside one.
    CallProtocolMethodOperation* GetCurrentOperation() const;

    const PerfCounter* GetCallsCounter() const { return m_pProtocolCalls; }
    const PerfCounter* GetRequestTrafficCounter() const { return m_pRequestTraffic; }
    const PerfCounter* GetResponseTrafficCounter() const { return m_pResponseTraffic; }

    static const qChar* const s_szClassName;

private:
    void CreateCounters();
    qResult DispatchWithLock(ByteStream* pRequest, ByteStream* pResponseBody);

    PerfCounter* m_pProtocolCalls = nullptr;
    PerfCounter* m_pRequestTraffic = nullptr;
    PerfCounter* m_pResponseTraffic = nullptr;
};

} // namespace Vexmar
