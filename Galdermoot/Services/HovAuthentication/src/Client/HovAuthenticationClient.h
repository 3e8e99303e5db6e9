#pragma once

#include "Galdermoot/Core/Client/BackEndServices.h"
#include "Galdermoot/Core/Common/AnyObjectHolder.h"

#include "ViroriDeze/Platform/Core/String.h"

namespace Vexmar {

class JobHovAuthenticationLogin;

// The log-in with a publisher account: the back end sees the account's name with a fixed dummy
// password, and the player's real credentials travel as the log-in's custom data, which the back
// end's authentication service checks with the publisher. An unknown name gets its back-end account
// first; a guest log-in uses the guest account. Everything after the start is the base class's.
class HovAuthenticationClient : public BackEndServices {
public:
    // The groups value of the accounts this log-in makes.
    static constexpr qUnsignedInt32 kAccountGroups = 32;
    static constexpr const qChar* kGuestUserName = "Guest";
    static constexpr qResult kInvalidUsername = qResult(0x80030064u);
    static constexpr qResult kInvalidPassword = qResult(0x80030065u);

    HovAuthenticationClient();
    // The log-in job, when there is one, must be complete.
    ~HovAuthenticationClient() override;

    // At the authentication server the current online configuration names ("SandboxUrl"). False
    // without an online configuration client (an Error line), without that entry, without the
    // configured guest key, dummy password and dummy e-mail, or when the log-in cannot start.
    bool Login(CallContext* pContext, const String& strAccessKey, const String& strName, const String& strPassword,
               const String& strOpaqueValue, Credentials** ppCredentials);
    // At an explicit server; the record of a given custom-data holder is sent in place of one made
    // from the name, opaque value and password.
    bool LoginTo(CallContext* pContext, const String& strAddress, qUnsignedInt16 uiPort, const String& strAccessKey,
                 const String& strOpaqueValue, const String& strName, const String& strPassword,
                 const AnyObjectHolder* pCustomDataHolder, Credentials** ppCredentials);
    // As the guest: "Guest", no opaque value, the guest key as the password.
    bool GuestLogin(CallContext* pContext, const String& strAddress, qUnsignedInt16 uiPort, const String& strAccessKey,
                    Credentials** ppCredentials);

    JobHovAuthenticationLogin* GetLoginJob() const { return m_jobHovAuthenticationLogin; }
    // The custom data of the last log-in started.
    const AnyObjectHolder& GetLoginCustomData() const { return m_hLoginCustomData; }
    const String& GetReturnMessage() const { return m_strReturnMsg; }
    String& GetReturnMessageSlot() { return m_strReturnMsg; }

    // The service's fixed values, from the configuration (guestKey, dummyPassword, dummyEmail):
    // false, the previous value kept, for an empty text.
    static bool SetGuestKey(const qChar* szKey);
    static bool SetDummyPassword(const qChar* szPassword);
    static bool SetDummyEmail(const qChar* szEmail);
    static String GetGuestKey();
    static String GetDummyPassword();
    static String GetDummyEmail();
    static void ClearConfiguredValues();

private:
    // The three configured values exist; else an Error line naming the missing one.
    static bool ConfiguredValuesAreSet();
    bool StartLogin(CallContext* pContext, const String& strAddress, qUnsignedInt16 uiPort, const String& strAccessKey,
                    const String& strName, const String& strBackEndPassword, Data* pCustomData,
                    Credentials** ppCredentials);

    JobHovAuthenticationLogin* m_jobHovAuthenticationLogin = nullptr;
    AnyObjectHolder m_hLoginCustomData;
    String m_strReturnMsg;
};

} // namespace Vexmar
