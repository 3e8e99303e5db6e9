#pragma once

#include "ViroriDeze/Core/CallContext.h"

#include <vector>

namespace Vexmar {

class Credentials;

// The call context of one remote call: where the response's return values go (one pointer per
// value, in wire order; null drops the value), where a failure is reported, and which protocol
// method was called, so that only a response of that method fills the pointers.
class ProtocolCallContext : public CallContext {
public:
    // With credentials, they choose the end point of the call (a reference is taken).
    explicit ProtocolCallContext(Credentials* pCredentials = nullptr);
    // A call still in progress is cancelled first.
    ~ProtocolCallContext() override;

    void OnStateChange(State eNewState, const Result& rOutcome, bool bOutcomeIsSet) override;

    void PushReturnValuePtr(void* pValue) { m_vReturnValuePtr.push_back(pValue); }
    // Null for a dropped value and for an index past the pointers pushed.
    void* GetReturnValuePtr(std::size_t uiIndex) const;
    std::size_t GetNbReturnValuePtrs() const { return m_vReturnValuePtr.size(); }
    // Receive false, and the failure's outcome, when the call fails; each is cleared once filled.
    void SetBoolPtr(bool* pbValue) { m_pbResult = pbValue; }
    void SetResultPtr(Result* pResult) { m_pResult = pResult; }
    Credentials* GetCredentials() const { return m_pCredentials; }

    void SetCalledMethod(qUnsignedInt16 uiProtocolID, qUnsignedInt32 uiMethodID);
    qUnsignedInt16 GetCalledProtocolID() const { return m_uiCalledProtocolID; }
    qUnsignedInt32 GetCalledMethodID() const { return m_uiCalledMethodID; }

private:
    std::vector<void*> m_vReturnValuePtr;
    bool* m_pbResult = nullptr;
    Result* m_pResult = nullptr;
    Credentials* m_pCredentials;
    qUnsignedInt16 m_uiCalledProtocolID = 0;
    qUnsignedInt32 m_uiCalledMethodID = 0;
};

} // namespace Vexmar
