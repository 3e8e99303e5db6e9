#pragma once

#include "Source/UserInterface/tDialogHandler.h"
#include "kz/base/kzString.h"

#include <cstdint>

// What the race flow tells the player when a session or the matchmaking fails, the waiting
// message of slow session operations, and the message boxes that link the player's Steam account
// with the publisher account. Every text is a localisation id looked up just before use.
namespace mpmessages {

// A message box of the menus' "sessionError" call.
struct ErrorBox {
    kz::String message;
    kz::String title;
};

// The session's names of its error kinds and reasons ("<invalid>" outside the tables).
const char* errorName(int32_t error);
const char* reasonName(int32_t reason);

// The localised text of a reason; the reason's own name where it has no text; empty for none.
kz::String reasonText(int32_t reason);

// The box of a session error: the localised "MP_SESSION_ERROR" over the kind's message.
ErrorBox sessionErrorBox(int32_t error, int32_t reason);
// The box of a matchmaking error; false for a cancel by the party's host, which shows no box.
bool matchmakingErrorBox(int32_t error, ErrorBox& out);

// Whether the race flow shows a session error of the kind with a box (the others show nothing
// or only the live-operation message).
bool isShownSessionError(int32_t error);

// The localised name of a NAT type (1 Open to 4 Closed, anything else not determined).
kz::String natTypeText(int32_t natType);

// The menu calls: "sessionError" (message, title, kind) for a session error or a matchmaking
// error (none for a host's cancel), and the waiting message of a slow session operation.
void showSessionError(int32_t error, int32_t reason);
void showMatchmakingError(int32_t error);
void showLiveOperationMessage();
void closeLiveOperationMessage();

// A localised template with its "%s" placeholders filled in order by the two texts. Only "%s"
// and "%%" are read: any other conversion stays as written and a third "%s" stays empty, so a
// template from the texts can never read beyond what it is given.
kz::String fillTemplate(const char* text, const char* first, const char* second);

// The account-link message boxes (dialog 0: link the accounts? dialog 1: linked elsewhere).
constexpr uint32_t kDialogLinkConfirm = 0;
constexpr uint32_t kDialogLinkMismatch = 1;
void showSteamLinkConfirm(const char* steamName, const char* velbyName);
void showSteamLinkMismatch(const char* steamName, const char* velbyName);
void showSteamLoginMismatch(const char* steamName, const char* velbyName);

// The one listener of the link boxes: Yes in the link confirmation starts the log-in to the
// publisher's web services with the Steam session ticket; every other answer of the two boxes
// turns the menus' Steam operations off.
class FlashMessageResultListener : public DialogHandler::DialogResultListener {
public:
    // Made on first use, kept until the program ends.
    static FlashMessageResultListener& instance();

    void onDialogResult(uint32_t dialog, int32_t choice) override;
};

// Asks the account web-services client for the publisher accounts of the player's Steam friends.
void getSteamFriendsVelbyInfo();

} // namespace mpmessages
