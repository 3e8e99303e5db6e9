#pragma once

#include "Galdermoot/Core/Common/AnyObjectHolder.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/StepSequenceJob.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/String.h"

namespace Vexmar {

class ByteArray;
class CallContext;
class GVConnectionData;
class ProtocolCallContext;
class TicketManager;

// The log-in against the authentication server: Login (or LoginEx with custom data), then the
// user's key derived from the password and the principal id the server returned, then the
// server's answer deciphered with that key, which proves the password. The caller's context is
// looked up by its call id when the job completes.
class JobTicketManagerLogin : public StepSequenceJob {
public:
    JobTicketManagerLogin(qUnsignedInt32 uiCallId, TicketManager* pManager, const String& strName,
                          const qChar* pszPassword, qUnsignedInt32* ppid, GVConnectionData* pConnectionData,
                          String* pstrReturnMsg, Result* pqResult, const AnyObjectHolder* pCustomData);
    ~JobTicketManagerLogin() override;

private:
    void InitiateLogin();
    void ProcessLoginResult();
    void DeriveKey();
    void ValidateKey();
    // Waits for the context when it is still in progress, else goes on with the step at once.
    void ContinueAfter(CallContext* pContext, const Step& step);
    void Complete(CallContext::State eState, qResult iOutcome);

    qUnsignedInt32 m_uiCallId;
    TicketManager* m_pManager;
    String m_strName;
    String m_strPassword;
    qUnsignedInt32* m_ppid;
    GVConnectionData* m_pConnectionData;
    String* m_pstrReturnMsg;
    Result* m_pqResult;
    AnyObjectHolder m_oCustomData;
    bool m_bHasCustomData;
    ProtocolCallContext* m_pLoginCall;
    Buffer m_oEncryptedAnswer;
    CallContext* m_ccKeyDerivation;
    ByteArray* m_pKey;
    bool m_bDerivedAsJob = false;
};

} // namespace Vexmar
