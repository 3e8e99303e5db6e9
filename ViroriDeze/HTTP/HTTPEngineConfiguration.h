#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/RootObject.h"

namespace Vexmar {

class StringStream;

// The options every engine has, with their defaults. Option ids and value types:
// 0 transfer buffer size (uint32), 1 proxy auto discovery (int32, non-zero is true), 2 time-out in
// ms (int32), 3 bypass certificate validation (int32, non-zero is true), 7 and 8 maximum send and
// receive speed in bytes per second (uint64 as two 32-bit words, low first; 0 is unlimited).
// The drivers' configurations add 4 to 6.
class HTTPEngineConfiguration : public RootObject {
public:
    enum Option : qInt32 {
        TransferBufferSize = 0,
        ProxyAutoDiscovery = 1,
        Timeout = 2,
        BypassCertificateValidation = 3,
        JobPeriod = 4,
        ThreadAffinity = 5,
        ThreadSleepPeriod = 6,
        MaxSendSpeed = 7,
        MaxRecvSpeed = 8,
    };

    virtual ~HTTPEngineConfiguration() = default;
    // False (with an Error line) for an option nobody handles.
    virtual bool SetOption(qInt32 iOption, const void* pValue);
    virtual void Trace(qUnsignedInt32 uiMask) const;
    // A copy of the same kind, for each engine made from a default configuration.
    virtual HTTPEngineConfiguration* Clone() const = 0;

    qUnsignedInt32 GetTransferBufferSize() const { return m_engineTransferBufferSize; }
    bool GetProxyAutoDiscovery() const { return m_bProxyAutoDiscovery; }
    qInt32 GetTimeout() const { return m_timeout; }
    bool GetBypassCertificateValidation() const { return m_bBypassCertificateValidation; }
    qUnsignedInt64 GetMaxSendSpeed() const { return m_uiMaxSendSpeed; }
    qUnsignedInt64 GetMaxRecvSpeed() const { return m_uiMaxRecvSpeed; }

protected:
    static qInt32 ReadInt32(const void* pValue);
    // The label and the value on one trace line, when the mask shares a bit with the trace mask.
    static void TraceOne(qUnsignedInt32 uiMask, const qChar* szLabel, const StringStream& value);

private:
    qUnsignedInt32 m_engineTransferBufferSize = 16384;
    bool m_bProxyAutoDiscovery = false;
    qInt32 m_timeout = 60000;
    bool m_bBypassCertificateValidation = false;
    qUnsignedInt64 m_uiMaxSendSpeed = 0;
    qUnsignedInt64 m_uiMaxRecvSpeed = 0;
};

} // namespace Vexmar
