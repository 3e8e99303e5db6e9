/*
 * Turns numeric result codes into readable text. A code is split into facility and number; the
 * facility selects a row of a constant table, and that row points to the error names searched for
 * the number. Lookups answer null when there is no name, and GetErrorDescription then falls back
 * to the bare hex code. The names are string literals, so the returned pointers stay valid for the
 * life of the process.
 */
#include "ViroriDeze/Platform/Core/Result.h"

#include "ViroriDeze/Platform/Core/String.h"

#include <cstdio>

namespace Vexmar {

namespace {

// The number is the low 16 bits of a result code. Tables are searched by it, not indexed, so gaps
// and any order are allowed.
struct ErrorName {
    qUnsignedInt32 m_uiNumber;
    const qChar* m_szName;
};

// One facility with its error table. The table is referenced, not copied, and has no end marker,
// so the count must match it.
struct FacilityNames {
    qUnsignedInt32 m_uiFacility;
    const qChar* m_szName;
    const ErrorName* m_pErrors;
    qUnsignedInt32 m_uiErrorCount;
    // The name of every number the table does not list, or null for none.
    const qChar* m_szOtherNumbers;
};

// Number 10 is the low half of 0x8001000A, QResult::InvalidArgument. Core codes without an entry,
// such as NotImplemented (2), are described by their hex value alone.
const ErrorName kCore[] = {
    {1, "Unknown"}, {4, "OperationAborted"}, {5, "Exception"}, {6, "AccessDenied"},
    {10, "InvalidArgument"}, {11, "Timeout"}, {12, "InitializationFailure"},
};

const ErrorName kGaldermoot[] = {
    {1, "ConnectionFailure"}, {2, "NotAuthenticated"}, {100, "InvalidUsername"}, {101, "InvalidPassword"},
    {102, "UsernameAlreadyExists"}, {103, "AccountDisabled"}, {104, "AccountExpired"},
    {105, "ConcurrentLoginDenied"}, {106, "EncryptionFailure"}, {107, "InvalidPID"},
    {111, "InvalidOperationInLiveEnvironment"},
};

const ErrorName kPythonCore[] = {
    {1, "Exception"}, {2, "TypeError"}, {3, "IndexError"}, {4, "InvalidReference"}, {5, "CallFailure"},
    {6, "MemoryError"}, {7, "KeyError"}, {8, "OperationError"}, {9, "ConversionError"}, {10, "ValidationError"},
};

// Names 0x80050002 only; the other transport codes in QResult, such as 0x80050001, get the short
// description.
const ErrorName kTransport[] = {
    {2, "ConnectionFailure"},
};

const ErrorName kHovAuthentication[] = {
    {1, "Unknown"}, {2, "Generic"}, {3, "MissingParameter"}, {4, "HovAccountNotFound"}, {6, "AccessDenied"},
    {7, "ExternalAccountAlreadyLinked"}, {8, "InvalidParameter"},
};

const ErrorName kTracking[] = {
    {1, "Unknown"}, {2, "Stop"},
};

// These names are whole phrases and appear unchanged after "ErrorCode:" in a description.
const ErrorName kNews[] = {
    {1, "Unknown"}, {2, "Channel is not available (type/locale)"}, {3, "Duplicated channel"},
    {4, "Invalid channel ID"}, {5, "Invalid argument"}, {6, "Channel is not subscribable"},
    {7, "Already subscribed to channel"}, {8, "Unable to unsubscribe"}, {9, "Unable to create channel"},
};

const ErrorName kFriends[] = {
    {1, "Unknown"}, {2, "MaximumFriendsLimitReached"}, {3, "RecipientMaximumFriendsLimitReached"},
    {4, "UserNotFound"}, {5, "CannotAddBlacklistedPlayer"}, {6, "CannotAddYourselfAsFriend"},
};

const ErrorName kSocialNetworks[] = {
    {1, "Unknown"}, {2, "MissingParameter"}, {3, "InvalidParameter"}, {4, "AccessDenied"},
    {5, "AccountNotRegistered"}, {6, "LimitReached"}, {7, "MessagingError"}, {8, "InvalidResponse"},
};

const ErrorName kGameSession[] = {
    {1, "Unknown"}, {2, "Invalid argument"}, {3, "Invalid Session Key"}, {4, "Invalid query id"},
    {5, "Host privilege required"}, {6, "There is no public slot left"}, {7, "There is no private slot left"},
    {8, "Host or participant required"}, {9, "Participant is not connected"},
    {10, "Player is not a session participant"}, {11, "Player is already a participant of this session"},
    {12, "Invalid principal id"}, {13, "GameSessionGenerated.py file is not found"},
};

const ErrorName kSubAccountManagement[] = {
    {1, "Unknown"}, {2, "MaxSubAccountReached"},
};

const ErrorName kTitleStorage[] = {
    {1, "Unknown"}, {2, "InvalidArgument"}, {3, "InvalidContentType"}, {4, "InvalidContent"},
    {5, "DownloadFailed"}, {6, "DownloadCancelled"}, {7, "GetUrlFailed"},
};

const ErrorName kHovFriends[] = {
    {1, "Unknown"}, {2, "MissingParameter"}, {3, "InvalidPrincipalId"}, {4, "InvalidHovAccountId"},
    {5, "CannotUseYourself"}, {6, "InvitationNotFound"}, {7, "MaxBlacklistLimitReached"},
    {9, "AccountBlacklisted"},
};

// Number 0 is a real entry here. Numbers not listed, such as 12, are answered with the fallback
// name given in the facility table.
const ErrorName kVelbyWin[] = {
    {0, "GeneralFault"}, {1, "FieldEmptyFault"}, {2, "FieldValueAlreadyExistsFault"}, {3, "FieldValueNotFound"},
    {4, "ForeignKeyFault"}, {5, "ServiceFault"}, {6, "CollectionEmptyFault"}, {7, "RewardAlreadyBoughtFault"},
    {8, "ActionAlreadyCompletedFault"}, {9, "InsufficientTokensToPurchaseRewardFault"},
    {10, "BrokerPermissionFault"}, {11, "ValueCanNotBeNegativeFault"},
    {13, "DateStartCannotBeHigherThanDateEndFault"}, {14, "StructureFault"}, {15, "FieldValueOverflowFault"},
    {16, "InactiveActionFault"}, {17, "InactiveRewardFault"}, {18, "ActionPlatformKeyFault"},
    {19, "InvalidParameterFault"}, {20, "InvalidTransactionTypeFault"}, {21, "InvalidPropertyInTransactionFault"},
    {22, "AccessViolationFault"}, {23, "DefaultCultureMandatoryFault"}, {100, "HovAccountNotLinked"},
};

// Deduces the count from the array's type, so adding an entry to a table needs no other change.
// Without a last argument, unlisted numbers have no name.
template <qUnsignedInt32 N>
constexpr FacilityNames Names(qUnsignedInt32 uiFacility, const qChar* szName, const ErrorName (&errors)[N],
                              const qChar* szOtherNumbers = nullptr)
{
    return {uiFacility, szName, errors, N, szOtherNumbers};
}

// The order has no effect as long as each facility appears once; a second row for the same
// facility would never be reached. FacilityPrivilege has no row, so its codes are described
// without names. A new facility needs both an error table and a row here.
const FacilityNames kFacilities[] = {
    Names(FacilityCore, "Core", kCore),
    Names(FacilityGaldermoot, "Galdermoot", kGaldermoot),
    Names(FacilityPythonCore, "PythonCore", kPythonCore),
    Names(FacilityTransport, "Transport", kTransport),
    Names(FacilityHovAuthentication, "HovAuthentication", kHovAuthentication),
    Names(FacilityTracking, "Tracking", kTracking),
    Names(FacilityNews, "News", kNews),
    Names(FacilityFriends, "Friends", kFriends),
    Names(FacilitySocialNetworks, "SocialNetworks", kSocialNetworks),
    Names(FacilityGameSession, "GameSession", kGameSession),
    Names(FacilitySubAccountManagement, "SubAccountManagement", kSubAccountManagement),
    Names(FacilityTitleStorage, "TitleStorage", kTitleStorage),
    Names(FacilityHovFriends, "HovFriends", kHovFriends),
    Names(FacilityVelbyWin, "VelbyWin", kVelbyWin, "unknown"),
};

// The pointer refers into the constant table and is not owned by the caller.
const FacilityNames* FindFacility(qUnsignedInt32 uiFacility)
{
    for (const FacilityNames& facility : kFacilities) {
        if (facility.m_uiFacility == uiFacility)
            return &facility;
    }
    return nullptr;
}

} // namespace

const qChar* Result::GetFacilityName(qUnsignedInt32 uiFacility)
{
    const FacilityNames* pFacility = FindFacility(uiFacility);
    return pFacility != nullptr ? pFacility->m_szName : nullptr;
}

// Facility 3 with number 101 gives "InvalidPassword", facility 5 with number 1 gives null, and
// facility 28 with number 12 gives "unknown". The error bit is not part of either argument, so it
// has no influence on the name.
const qChar* Result::GetErrorName(qUnsignedInt32 uiFacility, qUnsignedInt32 uiNumber)
{
    const FacilityNames* pFacility = FindFacility(uiFacility);
    if (pFacility == nullptr)
        return nullptr;
    for (qUnsignedInt32 i = 0; i < pFacility->m_uiErrorCount; ++i) {
        if (pFacility->m_pErrors[i].m_uiNumber == uiNumber)
            return pFacility->m_pErrors[i].m_szName;
    }
    // Null for the facilities that set no fallback.
    return pFacility->m_szOtherNumbers;
}

// With the prefix "Login", code 0x80030065 splits into facility 3 and number 101 and gives "Login
// - (Facility:Galdermoot, ErrorCode:InvalidPassword) = 0x80030065". Code 0x80050001 has a known
// facility but an unlisted number and gives "Login - 0x80050001".
String Result::GetErrorDescription(const String& strPrefix, qUnsignedInt32 uiCode)
{
    // Made only to reuse the bit splitting of GetFacility and GetNumber; no location is needed.
    const Result result(qResult(uiCode), nullptr, 0);
    const qChar* szFacility = GetFacilityName(result.GetFacility());
    const qChar* szError = GetErrorName(result.GetFacility(), result.GetNumber());
    // The longest text is "0x" with eight digits and the terminator, 11 characters.
    qChar szHex[16];
    std::snprintf(szHex, sizeof(szHex), "0x%x", uiCode);

    // Appended piece by piece: a caller's prefix may be longer than a formatted line allows.
    String description(strPrefix.IsNull() ? "" : strPrefix.CStr());
    // Both names are required; a facility name alone is dropped in favour of the short form.
    if (szFacility != nullptr && szError != nullptr) {
        description += " - (Facility:";
        description += szFacility;
        description += ", ErrorCode:";
        description += szError;
        description += ") = ";
    } else {
        description += " - ";
    }
    description += szHex;
    return description;
}

} // namespace Vexmar
