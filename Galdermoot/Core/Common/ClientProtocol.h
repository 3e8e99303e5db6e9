#pragma once

#include "Galdermoot/Core/Common/DDL.h"
#include "Galdermoot/Core/Common/Protocol.h"
#include "Galdermoot/Core/Common/ProtocolCallContext.h"
#include "Galdermoot/Core/Common/SystemLock.h"
#include "ViroriDeze/Transport/Interface/Message.h"

namespace Vexmar {

class Credentials;
class EndPoint;

// The client side of a protocol: the generated stubs send requests through CallMethod, responses
// come back through ProcessResponse, which finds the call by its id and lets the generated
// dispatcher decode the return values into the caller's objects.
class ClientProtocol : public Protocol {
public:
    // Responses carry the method id with this bit set.
    static constexpr qUnsignedInt32 kResponseBit = 0x8000;

    explicit ClientProtocol(qUnsignedInt32 uiFlags = External) : Protocol(uiFlags) {}
    ~ClientProtocol() override;

    const qChar* GetClassName() const override;
    bool IsAKindOf(const qChar* szClassName) const override;
    Side GetSide() const override { return ClientSide; }

    // Decodes the return values of the response's method into the context's pointers; answers
    // 0x80010002 for a method id the protocol does not know or that is not the one called.
    virtual qResult DispatchResponse(Message* pMsg, ProtocolCallContext* pContext) = 0;
    // A new object of the same generated class, id 0.
    virtual ClientProtocol* CreateInstance() const = 0;
    virtual void SetCredentials(Credentials* pCredentials);
    Credentials* GetCredentials() const { return m_pCredentials; }

    // Sends the request on the call's end point; false, with the call failed, when there is none
    // or the send fails.
    bool CallMethod(ProtocolCallContext* pContext, Message* pMsg);
    void ProcessResponse(Message* pMsg, EndPoint* pEndPoint);

protected:
    // The first steps of a stub, under the system lock the stub holds: a new request with its
    // header, or null (nothing sent) when the context refuses the call.
    Message* BeginCall(ProtocolCallContext* pContext, qUnsignedInt32 uiMethodID);
    // Sends the request and lets it go.
    bool EndCall(ProtocolCallContext* pContext, Message* pMsg);
    // The response method id, checked against the call; false answers 0x80010002.
    static bool ReadResponseMethod(Message* pMsg, ProtocolCallContext* pContext, qUnsignedInt32* puiMethodID);
    // Registers a fresh instance of the class under the protocol's id with the protocol registry of
    // the instance's client core; called by generated constructors given an id.
    void RegisterFreshInstance();

    template <typename T>
    static void ExtractReturnValue(Message* pMsg, ProtocolCallContext* pContext, std::size_t uiIndex)
    {
        if (T* pValue = static_cast<T*>(pContext->GetReturnValuePtr(uiIndex))) {
            DDL::ResetForDecoding(pValue);
            DDL::Extract(pMsg, pValue);
            return;
        }
        T dropped{};
        DDL::Extract(pMsg, &dropped);
    }

private:
    EndPoint* ChooseEndPoint(const ProtocolCallContext* pContext) const;
    // Hands the request to the server protocol of this id in this process.
    bool CallLocally(ProtocolCallContext* pContext, Message* pMsg);
    bool CallLocallyWithoutLock(ProtocolCallContext* pContext, Message* pMsg);
    void LogCorruptResult(qByte byResult) const;

    Credentials* m_pCredentials = nullptr;
};

} // namespace Vexmar
