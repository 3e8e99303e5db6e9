/*
 * Turns numeric session and matchmaking errors, NAT types and account link events into localized
 * text and puts the result on screen. An error number and its reason are looked up in constant
 * tables of text keys, built into an ErrorBox, and handed to MPGameCallbacks. The account link
 * boxes take another path: they go to the game's dialog handler together with one shared listener,
 * which passes the player's choice on to OnlineLogin. Apart from that listener the code keeps no
 * state of its own, so each message depends just on its arguments and the localized texts.
 */
#include "Source/multiplayer/tMPMessages.h"

#include "Source/GMVOnlineService/tOnlineLogin.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/multiplayer/tMPGameCallbacks.h"
#include "Source/multiplayer/tMPSessionUtils.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/online/kzGameSession.h"
#include "platform/steam/steamApi.h"

#include <iterator>
#include <string>
#include <vector>

namespace {

using MessagesGS = kz::online::GameSession;

// Reasons with a text of their own; the others show their name.
struct MessagesReasonText {
    int32_t reason;
    // A key for mpLocalizedText, not text to show as it stands.
    const char* id;
};
// Searched from the top by reasonText, so if a reason were listed twice the first row would win.
constexpr MessagesReasonText kMessagesReasonTexts[] = {
    {MessagesGS::ReasonInvalidSessionSettings, "MP_INVALID_SESSION_SETTINGS"},
    {MessagesGS::ReasonInvalidGameSettings, "MP_INVALID_GAME_SETTINGS"},
    {MessagesGS::ReasonNoHost, "MP_SESSION_NO_HOST"},
    {MessagesGS::ReasonSessionNotFound, "MP_SESSION_NOT_FOUND"},
    {MessagesGS::ReasonSessionFull, "MP_SESSION_FULL"},
    {MessagesGS::ReasonSessionNotRegistered, "MP_SESSION_NOT_REGISTERED"},
    {MessagesGS::ReasonArbitrationFailed, "MP_SESSION_ARBITRATION_FAILED"},
    {MessagesGS::ReasonTooFewPlayers, "MP_TOO_FEW_PLAYERS"},
    {MessagesGS::ReasonIllegalOperation, "MP_ILLEGAL_OPERATION"},
    {MessagesGS::ReasonUserOffline, "MP_USER_OFFLINE"},
    {MessagesGS::ReasonHostConnectionFailed, "MP_HOST_CONNECTION_FAILED"},
    {MessagesGS::ReasonHostConnectionRefused, "MP_HOST_CONNECTION_REFUSED"},
    {MessagesGS::ReasonPeerConnectionFailed, "MP_PEER_CONNECTION_FAILED"},
    {MessagesGS::ReasonTimeout, "MP_SESSION_OPERATION_TIMEOUTED"},
    {MessagesGS::ReasonNetwork, "MP_NETWORK_ERROR"},
};

// The session errors whose message is the kind's text, a space and the reason text.
struct MessagesErrorText {
    int32_t error;
    const char* id;
};
// ErrorHostDisconnect and ErrorHostMigration have no row because sessionErrorBox answers them
// before it searches here. ErrorInternal has none either and gets the general
// MP_SESSION_OPERATION_FAILED text.
constexpr MessagesErrorText kMessagesErrorTexts[] = {
    {MessagesGS::ErrorCreateFailed, "MP_SESSION_INIT_FAILED"},
    {MessagesGS::ErrorJoinFailed, "MP_SESSION_JOIN_FAILED"},
    {MessagesGS::ErrorStartFailed, "MP_SESSION_START_FAILED"},
    {MessagesGS::ErrorEndFailed, "MP_SESSION_END_FAILED"},
    {MessagesGS::ErrorArbitration, "MP_SESSION_REGISTRATION_FAILED"},
    {MessagesGS::ErrorStatisticsWriting, "MP_STATISTICS_WRITING_FAILED"},
};

// The session errors shown with a box.
constexpr int32_t kMessagesShownErrors[] = {
    MessagesGS::ErrorCreateFailed,  MessagesGS::ErrorJoinFailed,        MessagesGS::ErrorStartFailed,
    MessagesGS::ErrorEndFailed,     MessagesGS::ErrorHostDisconnect,    MessagesGS::ErrorArbitration,
    MessagesGS::ErrorHostMigration, MessagesGS::ErrorStatisticsWriting, MessagesGS::ErrorInternal,
};

// Matchmaking error kinds (the matchmaking client's) with their title and message.
struct MessagesMatchmakingText {
    int32_t error;
    const char* title;
    const char* message;
};
// Has no row in the table below: matchmakingErrorBox returns false for it, and so no box appears.
constexpr int32_t kMessagesPartyHostCancelled = 5;
constexpr MessagesMatchmakingText kMessagesMatchmakingTexts[] = {
    {1, "MP_MATCHMAKING_ERROR", "MP_SESSION_SEARCH_FAILED"},
    {2, "MP_MATCHMAKING_ERROR", "MP_NETWORK_ERROR"},
    {3, "MP_MATCHMAKING_ERROR", "MP_MATCHMAKING_NOT_ALLOWED"},
    {4, "MP_MATCHMAKING_NOTIFICATION", "MP_COULD_NOT_FIND_SESSIONS"},
    {6, "MP_MATCHMAKING_ERROR", "MP_MATCHMAKING_PARTY_SESSION_DISBANDED"},
    {7, "MP_MATCHMAKING_ERROR", "MP_SESSION_SEARCH_FAILED"},
    {8, "MP_MATCHMAKING_ERROR", "MP_STATISTICS_QUERY_FAILED"},
};

// Indexed directly by NAT type, so the order matters. Entry 0 also serves every value outside 1 to
// 4.
constexpr const char* kMessagesNatTexts[] = {"MP_NAT_NA", "MP_NAT_OPEN", "MP_NAT_MODERATE", "MP_NAT_STRICT",
                                             "MP_NAT_CLOSED"};

kz::String messagesJoined(const char* id, const kz::String& reason)
{
    // The localized string is a temporary, so its characters are copied into text before the
    // statement ends.
    std::string text = mpLocalizedText(id).getData();
    text += ' ';
    text += reason.getData();
    return kz::String(text.c_str());
}

kz::String messagesHostDisconnectText(int32_t reason)
{
    // These texts differ from reasonText's: a remote request means the host left, and a reason
    // without a case, such as a timeout, gets the general disconnection text instead of its own.
    switch (reason) {
    case MessagesGS::ReasonRemoteRequest:
        return mpLocalizedText("MP_HOST_LEFT");
    case MessagesGS::ReasonHostConnectionFailed:
        return mpLocalizedText("MP_HOST_CONNECTION_FAILED");
    case MessagesGS::ReasonHostConnectionRefused:
        return mpLocalizedText("MP_HOST_CONNECTION_REFUSED");
    default:
        return mpLocalizedText("MP_HOST_DISCONNECTION");
    }
}

// The kind is the caller's error number, passed on unchanged from either the session errors or the
// matchmaking errors.
void messagesSendErrorBox(const mpmessages::ErrorBox& box, int32_t kind)
{
    MPGameCallbacks::showSessionError(box.message.getData(), box.title.getData(), kind);
}

// One link box: the title, the template filled with the two names, up to two buttons.
void messagesShowLinkBox(uint32_t dialog, const char* title, const char* text, const char* first, const char* second,
                         const char* button0, const char* button1)
{
    mpmessages::FlashMessageResultListener& listener = mpmessages::FlashMessageResultListener::instance();
    GameBase* game = GameBase::getInstance();
    // The box is dropped with just a log line here. The caller is not told, and the listener gets
    // no answer for it.
    if (game == nullptr || game->m_pDialogHandler == nullptr) {
        KZ_LOG_WARNING("No dialogs for the account link box %u\n", dialog);
        return;
    }
    // The names go in after localization, so each language's template decides where they stand.
    const kz::String message = mpmessages::fillTemplate(mpLocalizedText(text).getData(), first, second);
    // A null button1 means a box with one button. It becomes an empty string and is never passed
    // to mpLocalizedText.
    game->m_pDialogHandler->showDialog(dialog, &listener, mpLocalizedText(title), message, mpLocalizedText(button0),
                                       button1 != nullptr ? mpLocalizedText(button1) : kz::String(), kz::String(),
                                       false);
}

} // namespace

namespace mpmessages {

const char* errorName(int32_t error)
{
    return MessagesGS::getErrorName(error);
}

const char* reasonName(int32_t reason)
{
    return MessagesGS::getReasonName(reason);
}

kz::String reasonText(int32_t reason)
{
    if (reason == MessagesGS::ReasonNone)
        return kz::String();
    for (const MessagesReasonText& entry : kMessagesReasonTexts)
        if (entry.reason == reason)
            return mpLocalizedText(entry.id);
    // A reason without a row still shows something: its name, unlocalized.
    return kz::String(reasonName(reason));
}

ErrorBox sessionErrorBox(int32_t error, int32_t reason)
{
    ErrorBox box;
    box.title = mpLocalizedText("MP_SESSION_ERROR");
    if (error == MessagesGS::ErrorHostDisconnect) {
        box.message = messagesHostDisconnectText(reason);
        return box;
    }
    // The reason is ignored here; the message is the same for each failed migration.
    if (error == MessagesGS::ErrorHostMigration) {
        box.message = mpLocalizedText("MP_HOST_MIGRATION_FAILED");
        return box;
    }
    // Stays in place when no row matches. For example, ErrorJoinFailed with ReasonSessionFull
    // gives the MP_SESSION_JOIN_FAILED text, a space and the MP_SESSION_FULL text.
    const char* id = "MP_SESSION_OPERATION_FAILED";
    for (const MessagesErrorText& entry : kMessagesErrorTexts)
        if (entry.error == error)
            id = entry.id;
    box.message = messagesJoined(id, reasonText(reason));
    return box;
}

// Returns false, leaving out untouched, when the error calls for no box. An unknown number such as
// 9 still returns true, with the general error title and the network error message.
bool matchmakingErrorBox(int32_t error, ErrorBox& out)
{
    if (error == kMessagesPartyHostCancelled)
        return false;
    const char* title = "MP_MATCHMAKING_ERROR";
    const char* message = "MP_NETWORK_ERROR";
    for (const MessagesMatchmakingText& entry : kMessagesMatchmakingTexts) {
        if (entry.error == error) {
            title = entry.title;
            message = entry.message;
        }
    }
    out.title = mpLocalizedText(title);
    out.message = mpLocalizedText(message);
    return true;
}

// showSessionError does not ask this itself, so a caller that wants the filter has to apply it
// first.
bool isShownSessionError(int32_t error)
{
    for (int32_t shown : kMessagesShownErrors)
        if (shown == error)
            return true;
    return false;
}

kz::String natTypeText(int32_t natType)
{
    // With five entries, 1 to 4 are known; 0, negative values and 5 upwards all use entry 0, which
    // keeps the index inside the table.
    const bool known = natType >= 1 && natType < static_cast<int32_t>(std::size(kMessagesNatTexts));
    return mpLocalizedText(kMessagesNatTexts[known ? natType : 0]);
}

void showSessionError(int32_t error, int32_t reason)
{
    messagesSendErrorBox(sessionErrorBox(error, reason), error);
}

void showMatchmakingError(int32_t error)
{
    ErrorBox box;
    if (matchmakingErrorBox(error, box))
        messagesSendErrorBox(box, error);
}

void showLiveOperationMessage()
{
    // Passes the text key itself, unlike the error boxes, which pass localized text.
    MPGameCallbacks::showLiveOperationMessage("MP_WAITING_LIVE");
}

void closeLiveOperationMessage()
{
    MPGameCallbacks::closeLiveOperationMessage();
}

// Fills each %s in order and turns %% into a single percent sign. "%s and %s: 100%%" with "A" and
// "B" gives "A and B: 100%". A null template gives an empty string, and a null name counts as
// empty. Inserted names are not scanned again, so a %s inside a name stays as it is.
kz::String fillTemplate(const char* text, const char* first, const char* second)
{
    const char* const values[] = {first != nullptr ? first : "", second != nullptr ? second : ""};
    std::string out;
    uint32_t used = 0;
    for (const char* at = text != nullptr ? text : ""; *at != '\0'; ++at) {
        // Reading at[1] stays within the string, since at[0] is not the terminator. A percent sign
        // followed by anything else is copied unchanged.
        if (at[0] == '%' && at[1] == 's') {
            if (used < std::size(values))
                out += values[used];
            // Counts past the two values too, so a third %s is removed and nothing takes its
            // place.
            ++used;
            ++at;
        } else if (at[0] == '%' && at[1] == '%') {
            out += '%';
            ++at;
        } else {
            out += *at;
        }
    }
    return kz::String(out.c_str());
}

void showSteamLinkConfirm(const char* steamName, const char* velbyName)
{
    messagesShowLinkBox(kDialogLinkConfirm, "MESSAGEBOX_STEAM_VELBY_LINK_COMFIRM_TITLE",
                        "MESSAGEBOX_STEAM_VELBY_LINK_COMFIRM_CONTENT", steamName, velbyName,
                        "MENU_GENERAL_CONTROLLER_INFO_YES", "MENU_GENERAL_CONTROLLER_INFO_NO");
}

// The names are passed in the opposite order to showSteamLinkConfirm, because the template is
// filled by position: the first %s here is velbyName.
void showSteamLinkMismatch(const char* steamName, const char* velbyName)
{
    messagesShowLinkBox(kDialogLinkMismatch, "MESSAGEBOX_STEAM_VELBY_DIFFERENT_LINK_TITLE",
                        "MESSAGEBOX_STEAM_VELBY_DIFFERENT_LINK_CONTENT", velbyName, steamName,
                        "MENU_GENERAL_CONTROLLER_INFO_OK", nullptr);
}

// Uses the same dialog number as showSteamLinkMismatch, so the listener cannot tell the two apart;
// just the content text differs.
void showSteamLoginMismatch(const char* steamName, const char* velbyName)
{
    messagesShowLinkBox(kDialogLinkMismatch, "MESSAGEBOX_STEAM_VELBY_DIFFERENT_LINK_TITLE",
                        "MESSAGEBOX_STEAM_VELBY_DIFFERENT_LINK_CONTENT_1", velbyName, steamName,
                        "MENU_GENERAL_CONTROLLER_INFO_OK", nullptr);
}

FlashMessageResultListener& FlashMessageResultListener::instance()
{
    // Built on first use and kept until the program ends, so the pointer given to the dialog
    // handler outlives the call that opened the box.
    static FlashMessageResultListener listener;
    return listener;
}

void FlashMessageResultListener::onDialogResult(uint32_t dialog, int32_t choice)
{
    if (dialog != kDialogLinkConfirm && dialog != kDialogLinkMismatch)
        return;
    // Just choice 0 of the confirm box depends on Steam. Other choices, and the mismatch box, are
    // forwarded whether or not Steam is initialised.
    if (dialog == kDialogLinkConfirm && choice == 0 && !OnlineLogin::joins().isSteamInitialised()) {
        // Without Steam there is no session ticket to link with.
        KZ_LOG_WARNING("Steam not initialised: no account link\n");
        return;
    }
    OnlineLogin::answerLinkDialog(static_cast<int32_t>(dialog), choice);
}

// Collects the Steam ids of the player's friends and has OnlineLogin look up the accounts for the
// whole list in one call, even when the list is empty.
void getSteamFriendsVelbyInfo()
{
    constexpr int kImmediateFriends = 4;
    platform::steam::ISteamFriends* friends = platform::steam::SteamFriends();
    if (friends == nullptr) {
        KZ_LOG_INFO("Steam not initialised: no friends' accounts to look up\n");
        return;
    }
    std::vector<std::string> steamIds;
    // The count and GetFriendByIndex must use the same flag, since the index refers to the list
    // that the flag selects.
    const int count = friends->GetFriendCount(kImmediateFriends);
    for (int i = 0; i < count; ++i) {
        const uint64_t steamId = friends->GetFriendByIndex(i, kImmediateFriends);
        // The full 64-bit id is written as decimal digits, the form in which the lookup receives
        // it.
        steamIds.push_back(std::to_string(steamId));
        KZ_LOG_INFO("%ud", static_cast<uint32_t>(steamId));
    }
    OnlineLogin::lookUpAllSteamFriendAccounts(steamIds);
}

} // namespace mpmessages
