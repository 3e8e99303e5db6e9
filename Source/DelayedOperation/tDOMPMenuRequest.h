#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"
#include "kz/base/kzString.h"
#include "kz/online/kzSessionSettings.h"

#include <cstdint>

// A request of the multiplayer menus or of the race flow, carried to the main thread between
// frames (row 0), where the multiplayer game processors and the game session may change. It keeps
// copies of what it carries, so its producer's data may go before it runs.
class DOMPMenuRequest : public DelayedOperation {
public:
    enum Kind : uint32_t {
        KindShowHeatInfo = 0,
        KindTrackListChanged = 1,
        KindSelectBike = 2,
        KindVoteTrack = 3,
        KindContinueToNextHeat = 4,
        KindContinueToVote = 5,
        KindReplay = 6,
        KindStartLocalRace = 7,
        KindCreatePrivateRace = 8,
        KindStartPrivateRace = 9,
        KindCancelPrivateRace = 10,
        KindFindRace = 11,
        KindCancelMatchmaking = 12,
        KindAcceptInvite = 13,
        KindInviteUser = 14,
        KindInviteUserByName = 15,
        KindResetToLobby = 16,
        KindExitToPrivateLobby = 17,
        KindExitInGame = 18,
        KindInitLive = 19,
        KindUninitLive = 20,
        KindStartRound = 21,
        // The menus' changes of the session itself run here too, never on the Menu thread.
        KindKickPlayer = 22,
        KindGameSettingsChanged = 23,
    };
    static constexpr int32_t kRow = 0;

    DOMPMenuRequest(uint32_t kind, int32_t frames, int32_t value);

    void run() override;

    uint32_t m_kind;
    // Bike, track vote, race mode, member to kick or bail-out rule, by kind.
    int32_t m_value;
    // The account id of the user to invite (kind 14).
    uint64_t m_id = 0;
    // The account name to invite (kind 15).
    kz::String m_text;
    // The party host's heat list (kind 1).
    kz::online::GameSettings m_settings;

private:
    void rematch();
};
