#pragma once

// The test protocol's generated server behind a server protocol: Echo answers its text and value,
// Ping notes whether the system lock was held while it ran.

#include "Galdermoot/Core/Common/ServerProtocol.h"
#include "tests/Galdermoot/Core/WireTestDDL.h"

#include "ViroriDeze/Core/Scheduler.h"

namespace gmtest {

class SampleServerProtocol : public Vexmar::ServerProtocol, public Vexmar::SampleProtocolServer {
public:
    explicit SampleServerProtocol(Vexmar::qUnsignedInt32 uiFlags = External) : ServerProtocol(uiFlags)
    {
        SetProtocolID(Vexmar::SampleProtocolClient::kProtocolID);
    }
    Vexmar::qResult DispatchRequest(Vexmar::ByteStream* pRequest, Vexmar::ByteStream* pBody) override
    {
        return SampleProtocolServer::DispatchRequest(pRequest, pBody);
    }
    Vexmar::Result Echo(const Vexmar::String& strText, Vexmar::qUnsignedInt32 uiValue, Vexmar::String* pstrEchoed,
                        std::list<Vexmar::qUnsignedInt32>* plstValues) override
    {
        *pstrEchoed = strText;
        *plstValues = {uiValue};
        return Vexmar::Result(Vexmar::QResult::Success);
    }
    void Ping() override { m_bLockHeld = Vexmar::Scheduler::GetInstance()->IsLockedByCurrentThread(); }
    bool Describe(const Vexmar::ResultRange&, const Vexmar::AnyObjectHolder&, Vexmar::Variant*, Vexmar::DateTime*) override
    {
        return false;
    }
    void Fill(const Vexmar::Everything& oIn, Vexmar::Everything* poOut) override { *poOut = oIn; }

    bool m_bLockHeld = false;
};

} // namespace gmtest
