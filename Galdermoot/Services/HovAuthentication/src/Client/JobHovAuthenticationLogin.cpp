/*
 * Runs the opening step of a log-in before the inherited sequence takes over. The constructor
 * makes PrepareLogin the first step; that step either ends the job with an error or sets up the
 * client's custom data and the account-creation command, then moves on to GVLogin.
 */
#include "Galdermoot/Services/HovAuthentication/src/Client/JobHovAuthenticationLogin.h"

#include "Galdermoot/Services/HovAuthentication/src/Client/HovAuthenticationClient.h"
#include "Galdermoot/Services/HovAuthentication/src/Common/HovAuthenticationLoginCustomDataDDL.h"

#include "Galdermoot/Core/Client/CustomCreateAccountCommand.h"

namespace Vexmar {

JobHovAuthenticationLogin::JobHovAuthenticationLogin(qUnsignedInt32 uiCallID, HovAuthenticationClient* pClient,
                                                     const SandboxConnectionInfo& oSandbox, const Arguments& oArguments)
    : JobLoginOrCreateAccount("JobHovAuthenticationLogin", uiCallID, pClient, oSandbox, oArguments), m_pClient(pClient)
{
    SetStep(VX_STEP(JobHovAuthenticationLogin::PrepareLogin));
}

void JobHovAuthenticationLogin::PrepareLogin()
{
    const Data* pRecord = m_pClient->GetLoginCustomData().Get();
    // The type test has to come before the static_cast. With no record at all, pCredentials is
    // null too, so both credential checks are skipped and the log-in goes on.
    const auto* pCredentials = pRecord != nullptr && pRecord->IsA(String("HovAuthenticationLoginCustomData"))
                                   ? static_cast<const HovAuthenticationLoginCustomData*>(pRecord)
                                   : nullptr;
    // A record of another type is the caller's own: it is sent as it is.
    if (pCredentials != nullptr && pCredentials->m_strUserName.GetLength() == 0) {
        Finish(HovAuthenticationClient::kInvalidUsername);
        return;
    }
    if (pCredentials != nullptr && pCredentials->m_strPassword.GetLength() == 0) {
        Finish(HovAuthenticationClient::kInvalidPassword);
        return;
    }
    if (UsesDeadline() && DeadlinePassed()) {
        Finish(kTimeout);
        return;
    }
    // Reached only after the checks, so a refused log-in leaves the client's custom data as it
    // was. Without a record, that data is not touched here either.
    if (pRecord != nullptr)
        m_pClient->GetCustomData().Set(pRecord->Clone());
    // The command is given the dummy password, not the one in the record, and a pointer to the
    // client's custom data rather than a copy.
    SetCreateAccountCommand(new CustomCreateAccountCommand(String(kCreateCommandName), GetSandbox(), GetUserName(),
                                                           HovAuthenticationClient::GetDummyPassword().CStr(),
                                                           GetEmail(), GetGroups(), &m_pClient->GetCustomData(),
                                                           nullptr));
    SetStep(StepSequenceJob::MakeStep(&JobHovAuthenticationLogin::GVLogin, "JobHovAuthenticationLogin::GVLogin"));
}

} // namespace Vexmar
