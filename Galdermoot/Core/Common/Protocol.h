#pragma once

#include "ViroriDeze/Core/SystemComponent.h"
#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

class EndPoint;
class ProtocolRequestBrokerInterface;

// The common part of both sides of a remote-call protocol: its id, its flags, the broker it
// registers with, the end point its calls use by default, and who is calling at the moment.
class Protocol : public SystemComponent {
public:
    enum Flags : qUnsignedInt32 {
        // Registers with its broker when it initialises; its traffic is recorded.
        External = 0x01,
        ThreadSafe = 0x02,
        OneWay = 0x08,
        // In local mode a client releases the system lock before it hands the request over.
        LocalReleasesLock = 0x10,
    };
    enum Side : qUnsignedInt32 {
        ClientSide = 0,
        ServerSide = 1,
    };

    explicit Protocol(qUnsignedInt32 uiFlags, const qChar* szName = "<unknown>");
    ~Protocol() override;

    const qChar* GetClassName() const override;
    bool IsAKindOf(const qChar* szClassName) const override;
    void Unused() override {}
    void TraceDump(qUnsignedInt32 uiMask) const override;
    bool BeginInitialization() override;
    bool BeginTermination() override;
    virtual Side GetSide() const = 0;

    qUnsignedInt16 GetProtocolID() const { return m_uiProtocolID; }
    void SetProtocolID(qUnsignedInt16 uiProtocolID) { m_uiProtocolID = uiProtocolID; }
    EndPoint* GetEndPoint() const { return m_pDefaultEndPoint; }
    void SetEndPoint(EndPoint* pEndPoint) { m_pDefaultEndPoint = pEndPoint; }
    ProtocolRequestBrokerInterface* GetRequestBroker() const;
    void SetRequestBroker(ProtocolRequestBrokerInterface* pBroker) { m_pAssociatedRequestBroker = pBroker; }
    bool HasFlags(qUnsignedInt32 uiMask) const { return (m_uiFlags & uiMask) == uiMask; }
    void AddFlags(qUnsignedInt32 uiFlags) { m_uiFlags |= uiFlags; }
    qUnsignedInt32 GetFlags() const { return m_uiFlags; }

    bool IsLocal() const { return m_bLocal; }
    void SetLocal(bool bLocal) { m_bLocal = bLocal; }
    EndPoint* GetCallerEndPoint() const { return m_pCallerEndPoint; }
    qUnsignedInt32 GetCallerPrincipalID() const { return m_pidCaller; }
    qUnsignedInt32 GetCallerConnectionID() const { return m_cidCaller; }
    // Remembers the end point a message came from as the current caller.
    void SetCaller(EndPoint* pEndPoint);

    static const qChar* const s_szClassName;

private:
    qUnsignedInt16 m_uiProtocolID = 0;
    EndPoint* m_pDefaultEndPoint = nullptr;
    ProtocolRequestBrokerInterface* m_pAssociatedRequestBroker = nullptr;
    qUnsignedInt32 m_uiFlags;
    EndPoint* m_pCallerEndPoint = nullptr;
    bool m_bLocal = false;
    qUnsignedInt32 m_pidCaller = 0;
    qUnsignedInt32 m_cidCaller = 0;
};

} // namespace Vexmar
