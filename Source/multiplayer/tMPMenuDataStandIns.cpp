// [call site] The multiplayer menu data (tMPMenuData.cpp): until its builders join the game, the
// ones the multiplayer menu functions call answer an empty session copy and empty menu values.
// This file goes when tMPMenuData.cpp comes.

#include "Source/UserInterface/tMenuValues.h"
#include "Source/multiplayer/tMPMenuData.h"
#include "kz/swf/as_array.h"

std::shared_ptr<const MPMenuSnapshot> readMPMenuSnapshot() { return std::make_shared<const MPMenuSnapshot>(); }

namespace mpmenu {

void buildResultArray(gameswf::as_array& /*array*/, const MPMenuSnapshot& /*snapshot*/, int32_t /*field*/) {}

gameswf::as_object* buildResultObject(const MPMenuSnapshot& /*snapshot*/, int32_t /*field*/, bool /*withTracks*/)
{
    return newMenuObject();
}

gameswf::as_array* buildGameSettings(const MPMenuSnapshot& /*snapshot*/, bool /*withCounters*/)
{
    return newMenuArray();
}

gameswf::as_array* buildGameInvites(const MPMenuSnapshot& /*snapshot*/) { return newMenuArray(); }

gameswf::as_array* buildPartyMembers(const MPMenuSnapshot& /*snapshot*/) { return newMenuArray(); }

gameswf::as_array* buildPlayerStatuses(const MPMenuSnapshot& /*snapshot*/) { return newMenuArray(); }

gameswf::as_array* buildLocalMultiplayerTracks() { return newMenuArray(); }

gameswf::as_array* buildPrivateRaceTracks() { return newMenuArray(); }

bool changeTrackList(const gameswf::as_value& value, kz::online::GameSettings& /*out*/)
{
    return value.to_object() != nullptr && value.to_object()->is_array();
}

} // namespace mpmenu
