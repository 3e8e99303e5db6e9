/*
 * Checks how a 32-bit result code becomes readable text. The code splits into a facility number
 * and an error number, each is looked up by name, and the description joins the prefix, the names
 * when both are found, and the code in hex. One test covers the differing shapes of that text,
 * another walks a table of names and then the numbers outside it, and the last uses a very long
 * prefix. The tests share Describe(), so they compare the final text as well as the separate
 * lookups.
 */
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/String.h"

#include "SdkTestFixture.h"

#include <cstdio>
#include <string>

namespace {

using namespace Vexmar;
using ResultDescriptionTest = vxtest::SdkTest;

// Returns a std::string because CStr() only lends a pointer: the characters are copied within the
// return expression, before the temporaries that may own them are destroyed.
std::string Describe(const qChar* szPrefix, qUnsignedInt32 uiCode)
{
    return Result::GetErrorDescription(String(szPrefix), uiCode).CStr();
}

TEST_F(ResultDescriptionTest, NamedCodesUnnamedNumbersAndSuccess)
{
    // The rows cover the two shapes of the text. 0x80030065 splits into facility 3 and number
    // 0x65, both named, so the long form appears. 0x8001000D has a named facility but no name for
    // number 0xD, so the facility is dropped too and only the hex remains. 0x801C000C also lacks a
    // name of its own, yet keeps the long form with a lower-case "unknown". 0x00010001 has a clear
    // top bit and is still described like an error, with its hex printed without leading zeros.
    const struct {
        const qChar* m_szPrefix;
        qUnsignedInt32 m_uiCode;
        const qChar* m_szText;
    } cases[] = {
        {"Login", 0x80030065, "Login - (Facility:Galdermoot, ErrorCode:InvalidPassword) = 0x80030065"},
        {"Login", 0x8001000D, "Login - 0x8001000d"},
        {"Reward", 0x801C000C, "Reward - (Facility:VelbyWin, ErrorCode:unknown) = 0x801c000c"},
        {"Done", 0x00010001, "Done - (Facility:Core, ErrorCode:Unknown) = 0x10001"},
        // Facility 11 is known to the SDK but has no name here; 200 is no facility at all.
        {"Privilege", 0x800B0001, "Privilege - 0x800b0001"},
        {"", 0x80C80001, " - 0x80c80001"},
        {"Zero", 0, "Zero - 0x0"},
    };
    // Both sides compare by content, since Describe() returns a std::string; two plain character
    // pointers would be compared by address.
    for (const auto& c : cases)
        EXPECT_EQ(Describe(c.m_szPrefix, c.m_uiCode), c.m_szText);
    // A null prefix reads as an empty one, so the text starts directly with the separator, as in
    // the row with the empty prefix above.
    EXPECT_EQ(std::string(Result::GetErrorDescription(String(nullptr), 0x8001000B).CStr()),
              " - (Facility:Core, ErrorCode:Timeout) = 0x8001000b");
}

TEST_F(ResultDescriptionTest, EveryNamedCodeOfTheTables)
{
    // Typed from the published list of names, independently of the tables in the SDK.
    const struct {
        // The full code is the key, top bit included, because the second half of this test
        // searches the list by comparing whole codes. A row without 0x80000000 would never match
        // there, and its number would then be tested as one that has no name.
        qUnsignedInt32 m_uiCode;
        // Repeated in each row so that a facility's name is checked along with every one of its
        // errors.
        const qChar* m_szFacility;
        // Must match the SDK text exactly, spaces and punctuation included; some facilities use
        // identifiers and others whole phrases.
        const qChar* m_szError;
    } named[] = {
        {0x80010001, "Core", "Unknown"},
        {0x80010004, "Core", "OperationAborted"},
        {0x80010005, "Core", "Exception"},
        {0x80010006, "Core", "AccessDenied"},
        {0x8001000A, "Core", "InvalidArgument"},
        {0x8001000B, "Core", "Timeout"},
        {0x8001000C, "Core", "InitializationFailure"},
        {0x80030001, "Galdermoot", "ConnectionFailure"},
        {0x80030002, "Galdermoot", "NotAuthenticated"},
        {0x80030064, "Galdermoot", "InvalidUsername"},
        {0x80030065, "Galdermoot", "InvalidPassword"},
        {0x80030066, "Galdermoot", "UsernameAlreadyExists"},
        {0x80030067, "Galdermoot", "AccountDisabled"},
        {0x80030068, "Galdermoot", "AccountExpired"},
        {0x80030069, "Galdermoot", "ConcurrentLoginDenied"},
        {0x8003006A, "Galdermoot", "EncryptionFailure"},
        {0x8003006B, "Galdermoot", "InvalidPID"},
        {0x8003006F, "Galdermoot", "InvalidOperationInLiveEnvironment"},
        {0x80040001, "PythonCore", "Exception"},
        {0x80040002, "PythonCore", "TypeError"},
        {0x80040003, "PythonCore", "IndexError"},
        {0x80040004, "PythonCore", "InvalidReference"},
        {0x80040005, "PythonCore", "CallFailure"},
        {0x80040006, "PythonCore", "MemoryError"},
        {0x80040007, "PythonCore", "KeyError"},
        {0x80040008, "PythonCore", "OperationError"},
        {0x80040009, "PythonCore", "ConversionError"},
        {0x8004000A, "PythonCore", "ValidationError"},
        {0x80050002, "Transport", "ConnectionFailure"},
        {0x80090001, "HovAuthentication", "Unknown"},
        {0x80090002, "HovAuthentication", "Generic"},
        {0x80090003, "HovAuthentication", "MissingParameter"},
        {0x80090004, "HovAuthentication", "HovAccountNotFound"},
        {0x80090006, "HovAuthentication", "AccessDenied"},
        {0x80090007, "HovAuthentication", "ExternalAccountAlreadyLinked"},
        {0x80090008, "HovAuthentication", "InvalidParameter"},
        {0x800D0001, "Tracking", "Unknown"},
        {0x800D0002, "Tracking", "Stop"},
        {0x800F0001, "News", "Unknown"},
        {0x800F0002, "News", "Channel is not available (type/locale)"},
        {0x800F0003, "News", "Duplicated channel"},
        {0x800F0004, "News", "Invalid channel ID"},
        {0x800F0005, "News", "Invalid argument"},
        {0x800F0006, "News", "Channel is not subscribable"},
        {0x800F0007, "News", "Already subscribed to channel"},
        {0x800F0008, "News", "Unable to unsubscribe"},
        {0x800F0009, "News", "Unable to create channel"},
        {0x80100001, "Friends", "Unknown"},
        {0x80100002, "Friends", "MaximumFriendsLimitReached"},
        {0x80100003, "Friends", "RecipientMaximumFriendsLimitReached"},
        {0x80100004, "Friends", "UserNotFound"},
        {0x80100005, "Friends", "CannotAddBlacklistedPlayer"},
        {0x80100006, "Friends", "CannotAddYourselfAsFriend"},
        {0x80110001, "SocialNetworks", "Unknown"},
        {0x80110002, "SocialNetworks", "MissingParameter"},
        {0x80110003, "SocialNetworks", "InvalidParameter"},
        {0x80110004, "SocialNetworks", "AccessDenied"},
        {0x80110005, "SocialNetworks", "AccountNotRegistered"},
        {0x80110006, "SocialNetworks", "LimitReached"},
        {0x80110007, "SocialNetworks", "MessagingError"},
        {0x80110008, "SocialNetworks", "InvalidResponse"},
        {0x80120001, "GameSession", "Unknown"},
        {0x80120002, "GameSession", "Invalid argument"},
        {0x80120003, "GameSession", "Invalid Session Key"},
        {0x80120004, "GameSession", "Invalid query id"},
        {0x80120005, "GameSession", "Host privilege required"},
        {0x80120006, "GameSession", "There is no public slot left"},
        {0x80120007, "GameSession", "There is no private slot left"},
        {0x80120008, "GameSession", "Host or participant required"},
        {0x80120009, "GameSession", "Participant is not connected"},
        {0x8012000A, "GameSession", "Player is not a session participant"},
        {0x8012000B, "GameSession", "Player is already a participant of this session"},
        {0x8012000C, "GameSession", "Invalid principal id"},
        {0x8012000D, "GameSession", "GameSessionGenerated.py file is not found"},
        {0x80140001, "SubAccountManagement", "Unknown"},
        {0x80140002, "SubAccountManagement", "MaxSubAccountReached"},
        {0x80150001, "TitleStorage", "Unknown"},
        {0x80150002, "TitleStorage", "InvalidArgument"},
        {0x80150003, "TitleStorage", "InvalidContentType"},
        {0x80150004, "TitleStorage", "InvalidContent"},
        {0x80150005, "TitleStorage", "DownloadFailed"},
        {0x80150006, "TitleStorage", "DownloadCancelled"},
        {0x80150007, "TitleStorage", "GetUrlFailed"},
        {0x80190001, "HovFriends", "Unknown"},
        {0x80190002, "HovFriends", "MissingParameter"},
        {0x80190003, "HovFriends", "InvalidPrincipalId"},
        {0x80190004, "HovFriends", "InvalidHovAccountId"},
        {0x80190005, "HovFriends", "CannotUseYourself"},
        {0x80190006, "HovFriends", "InvitationNotFound"},
        {0x80190007, "HovFriends", "MaxBlacklistLimitReached"},
        {0x80190009, "HovFriends", "AccountBlacklisted"},
        {0x801C0000, "VelbyWin", "GeneralFault"},
        {0x801C0001, "VelbyWin", "FieldEmptyFault"},
        {0x801C0002, "VelbyWin", "FieldValueAlreadyExistsFault"},
        {0x801C0003, "VelbyWin", "FieldValueNotFound"},
        {0x801C0004, "VelbyWin", "ForeignKeyFault"},
        {0x801C0005, "VelbyWin", "ServiceFault"},
        {0x801C0006, "VelbyWin", "CollectionEmptyFault"},
        {0x801C0007, "VelbyWin", "RewardAlreadyBoughtFault"},
        {0x801C0008, "VelbyWin", "ActionAlreadyCompletedFault"},
        {0x801C0009, "VelbyWin", "InsufficientTokensToPurchaseRewardFault"},
        {0x801C000A, "VelbyWin", "BrokerPermissionFault"},
        {0x801C000B, "VelbyWin", "ValueCanNotBeNegativeFault"},
        {0x801C000D, "VelbyWin", "DateStartCannotBeHigherThanDateEndFault"},
        {0x801C000E, "VelbyWin", "StructureFault"},
        {0x801C000F, "VelbyWin", "FieldValueOverflowFault"},
        {0x801C0010, "VelbyWin", "InactiveActionFault"},
        {0x801C0011, "VelbyWin", "InactiveRewardFault"},
        {0x801C0012, "VelbyWin", "ActionPlatformKeyFault"},
        {0x801C0013, "VelbyWin", "InvalidParameterFault"},
        {0x801C0014, "VelbyWin", "InvalidTransactionTypeFault"},
        {0x801C0015, "VelbyWin", "InvalidPropertyInTransactionFault"},
        {0x801C0016, "VelbyWin", "AccessViolationFault"},
        {0x801C0017, "VelbyWin", "DefaultCultureMandatoryFault"},
        {0x801C0064, "VelbyWin", "HovAccountNotLinked"},
    };
    // Each row is checked three ways: facility name, error name and the composed description. A
    // failure in the first two points to a lookup, while a failure in the last alone points to how
    // the text is put together.
    for (const auto& n : named) {
        // The mask keeps eight bits and so removes the failure bit: 0x801C0064 shifted right by 16
        // is 0x801C, and masked it is 0x1C, facility 28.
        const qUnsignedInt32 uiFacility = (n.m_uiCode >> 16) & 0xFF;
        // The low 16 bits are the number within the facility; for 0x801C0064 that is 0x64, or 100.
        const qUnsignedInt32 uiNumber = n.m_uiCode & 0xFFFF;
        // EXPECT_STREQ accepts a null pointer and reports it as a mismatch, so a missing name
        // fails this row without ending the run. The code is streamed in hex to make the row easy
        // to find.
        EXPECT_STREQ(Result::GetFacilityName(uiFacility), n.m_szFacility) << std::hex << n.m_uiCode;
        EXPECT_STREQ(Result::GetErrorName(uiFacility, uiNumber), n.m_szError) << std::hex << n.m_uiCode;
        char hex[16];
        // The longest result is "0x" with eight digits and the NUL, 11 bytes, so 16 are enough.
        std::snprintf(hex, sizeof(hex), "0x%x", n.m_uiCode);
        EXPECT_EQ(Describe("P", n.m_uiCode),
                  std::string("P - (Facility:") + n.m_szFacility + ", ErrorCode:" + n.m_szError + ") = " + hex);
    }

    // Every number of the facilities that is not in the list: "unknown" in facility 28, no name
    // elsewhere (so the code is shown in hex alone).
    for (qUnsignedInt32 uiFacility = 0; uiFacility < 256; ++uiFacility) {
        // Numbers stop at 255 although the field holds 16 bits. That covers the highest listed
        // number, 0x6F, and keeps the walk at 65536 pairs; a named code above 255 would need a
        // larger limit here.
        for (qUnsignedInt32 uiNumber = 0; uiNumber < 256; ++uiNumber) {
            // Shifts bind tighter than the bitwise or, so no parentheses are needed: facility 28
            // and number 12 give 0x801C000C.
            const qUnsignedInt32 uiCode = 0x80000000u | uiFacility << 16 | uiNumber;
            bool bListed = false;
            for (const auto& n : named)
                bListed = bListed || n.m_uiCode == uiCode;
            // Listed codes were already checked by the loop above, and their names would fail the
            // expectations below.
            if (bListed)
                continue;
            const qChar* szError = Result::GetErrorName(uiFacility, uiNumber);
            if (uiFacility == FacilityVelbyWin) {
                // This facility answers with a fallback text instead of null, so its description
                // keeps the long form; the "Reward" row of the first test shows that text in full.
                EXPECT_STREQ(szError, "unknown") << uiNumber;
            } else {
                // The absence of a name is a null pointer, not an empty string, so a caller must
                // test for it before using the text. Facility numbers that do not exist give null
                // as well.
                EXPECT_EQ(szError, nullptr) << uiFacility << "/" << uiNumber;
                char hex[16];
                // "P - 0x" and eight digits take 14 characters, 15 with the NUL, so the text just
                // fits; a longer prefix here needs a larger buffer.
                std::snprintf(hex, sizeof(hex), "P - 0x%x", uiCode);
                EXPECT_EQ(Describe("P", uiCode), hex);
            }
        }
    }
}

TEST_F(ResultDescriptionTest, LongPrefixIsKeptWhole)
{
    // Far longer than any other prefix here, so a description built in a small fixed buffer would
    // lose its end. The names and the hex come after the prefix and would be the first to go.
    const std::string prefix(6000, 'p');
    EXPECT_EQ(Describe(prefix.c_str(), 0x80050002), prefix + " - (Facility:Transport, ErrorCode:ConnectionFailure) = 0x80050002");
}

} // namespace
