#pragma once

#include "ViroriDeze/HTTP/HTTPEngineConfiguration.h"
#include "ViroriDeze/Platform/Core/String.h"

#include <vector>

namespace Vexmar {

class CallContext;
class HTTPBody;
class HTTPClientImpl;
class HTTPReader;
class HTTPResult;
class HTTPURL;
class HTTPWriter;
struct HTTPRequestData;

// The transfers of HTTP requests. A driver calls Update again and again; completion is reported
// through each request's call context.
class HTTPEngine : public RootObject {
public:
    // Progress answers.
    enum Progress : qByte { NothingYet = 0, BytesMoved = 1, NoRequest = 2 };

    // Takes the configuration over.
    explicit HTTPEngine(HTTPEngineConfiguration* pConfiguration) : m_configOptions(pConfiguration) {}
    virtual ~HTTPEngine();
    HTTPEngine(const HTTPEngine&) = delete;
    HTTPEngine& operator=(const HTTPEngine&) = delete;

    virtual void Initialize() = 0;
    // Stops what drives the engine, before the engine is deleted. False when a thread of it was
    // left running (logged by name): that thread still reads the engine, which must then be kept
    // (ObjectThreadRoot::KeepAlive) instead of deleted.
    virtual bool Shutdown() { return true; }
    virtual qInt32 CreateGetRequest(const HTTPURL& url, const std::vector<String>& headers, HTTPWriter& writer) = 0;
    virtual qInt32 CreatePostRequest(const HTTPURL& url, const std::vector<String>& headers, HTTPBody& body,
                                     HTTPWriter& writer) = 0;
    virtual qInt32 CreatePutRequest(const HTTPURL& url, const std::vector<String>& headers, HTTPReader& reader,
                                    HTTPWriter* pWriter) = 0;
    // Starts the call on the context; false when the request id names no request.
    virtual bool ScheduleRequest(CallContext& context, qInt32 iRequestId, HTTPResult* pResult, HTTPClientImpl* pClient) = 0;
    // Deletes the request and its record; an id already released does nothing.
    virtual void ReleaseRequest(qInt32 iRequestId) = 0;
    // Withdraws the transfer (once).
    virtual void CancelRequest(qInt32 iRequestId) = 0;
    virtual qByte GetDownloadProgress(CallContext& context, qUnsignedInt64* pReceived, qUnsignedInt64* pTotal) = 0;
    virtual qByte GetUploadProgress(CallContext& context, qUnsignedInt64* pSent, qUnsignedInt64* pTotal) = 0;
    virtual bool SetOption(qInt32 iOption, const void* pValue);
    virtual bool SetMaxSendSpeed(CallContext& context, qUnsignedInt64 uiBytesPerSecond);
    virtual bool SetMaxRecvSpeed(CallContext& context, qUnsignedInt64 uiBytesPerSecond);
    virtual void Update() = 0;
    // Cancels the calls in progress of one client (of every client when null), so that no record
    // outlives the client that made it.
    virtual void CancelCallsOf(HTTPClientImpl* pClient) = 0;

    HTTPEngineConfiguration* GetConfiguration() const { return m_configOptions; }
    std::size_t GetNbPending() const { return m_pending.size(); }

protected:
    HTTPEngineConfiguration* m_configOptions;
    std::vector<HTTPRequestData*> m_pending;
};

} // namespace Vexmar
