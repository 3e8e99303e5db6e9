/*
 * Starts and stops the client layer with two counters, the outer for GaldermootInitialize and the
 * inner for the common layer beneath it. Going from 0 to 1 builds and going from 1 to 0 tears
 * down; two starts and one stop leave everything running. The operation manager is made after the
 * common layer and deleted before it stops. The counters have no lock, so calls must not overlap.
 */
#include "Galdermoot/Core/Client/GaldermootInitialize.h"

#include "Galdermoot/Core/Client/AccountManagementProtocolDDL.h"
#include "Galdermoot/Core/Client/NotificationProtocolDDL.h"
#include "Galdermoot/Core/Client/SecureConnectionProtocolDDL.h"
#include "Galdermoot/Core/Client/SimpleAuthenticationProtocolDDL.h"
#include "Galdermoot/Core/Client/TicketGrantingProtocolDDL.h"
#include "Galdermoot/Core/Common/AnyDataAdapter.h"
#include "Galdermoot/Core/Common/CoreDDL.h"
#include "Galdermoot/Core/Common/DDLDeclarations.h"

#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/OperationManager.h"
#include "ViroriDeze/Core/PseudoGlobalVariable.h"
#include "ViroriDeze/Core/SystemSetting.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/SDK.h"
#include "ViroriDeze/Transport/Interface/TransportModule.h"

namespace Vexmar {

namespace {

int s_iCommonCount = 0;
int s_iInitializeCount = 0;
PseudoGlobalVariable<OperationManager*>* s_pOperationManager = nullptr;

// The protocol layer shared by every back-end client, counted on its own.
void StartCommonLayer()
{
    // The old value decides: the first call sees 0 and goes on, the second sees 1 and returns with
    // the count at 2.
    if (s_iCommonCount++ != 0)
        return;
    TransportModule::Install();
    SDKStartUp();
    DDL::BindEncodingSetting(SystemSetting::Find("ConnectionEncoding"));
    AnyDataAdapter::CreateInstance();
    RegisterCoreDDLDeclarations();
    RegisterTicketGrantingDDLDeclarations();
    RegisterSimpleAuthenticationDDLDeclarations();
    RegisterSecureConnectionDDLDeclarations();
    RegisterNotificationDDLDeclarations();
    RegisterAccountManagementDDLDeclarations();
}

void StopCommonLayer()
{
    if (--s_iCommonCount != 0)
        return;
    DDLDeclarations::UnregisterAll();
    AnyDataAdapter::DestroyInstance();
    // Unbound before the SDK stops, so that DDL does not keep a system setting beyond the
    // shutdown.
    DDL::BindEncodingSetting(nullptr);
    SDKShutDown();
}

} // namespace

void GaldermootInitialize()
{
    if (s_iInitializeCount++ != 0)
        return;
    StartCommonLayer();
    s_pOperationManager = new PseudoGlobalVariable<OperationManager*>(nullptr);
    // The manager is set for the instance context current here, and the last stop deletes that of
    // the context current then, so both calls belong in the same context.
    s_pOperationManager->GetCurrent() = new OperationManager(true);
}

void GaldermootFinalize()
{
    // Checked at every stop, not just the last one.
    VX_SYSTEMCHECK_TEXT(Core::_GetInstance() == nullptr,
                        "Core::_GetInstance()==NULL && \"Destroy the tracking client and release every online "
                        "configuration client, peer-to-peer layer and back-end service object before GaldermootFinalize\"");
    VX_SYSTEMCHECK_TEXT(s_iInitializeCount > 0, "s_iInitializeCount > 0");
    // The order of the tests keeps an unmatched stop from taking the count below 0; a count of 2
    // becomes 1 and returns, a count of 1 goes on to the teardown.
    if (s_iInitializeCount <= 0 || --s_iInitializeCount != 0)
        return;
    // Deleted before the variable, which holds the pointer to it.
    delete s_pOperationManager->GetCurrent();
    delete s_pOperationManager;
    s_pOperationManager = nullptr;
    StopCommonLayer();
}

int GaldermootInitializeCount() { return s_iInitializeCount; }

OperationManager* GetGaldermootOperationManager()
{
    return s_pOperationManager != nullptr ? s_pOperationManager->GetCurrent() : nullptr;
}

} // namespace Vexmar
