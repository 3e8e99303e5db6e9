/*
 * Loads a track into the running game from one of three sources: a stream, the user-track manager
 * or a built-in file. A stream wins over the user-track flag, and the flag over the built-in file.
 * A built-in load also tells the skill game which track was picked when that mode is on, while a
 * user track load tells the leaderboards the track's online id. Without a game or a track nothing
 * is loaded.
 */
#include "Source/DelayedOperation/tDOTrackLoad.h"

#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/sharing/tSharingManager.h"
#include "Source/tGameBase.h"

#include <cstdio>

namespace {

constexpr int32_t kSkillGameMode = 3;

// The skill game takes the settings of the track; nothing without the game's modes.
void selectSkillGameTrack(uint16_t trackId)
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pGameModeSupport == nullptr)
        return;
    if (GameModeSkillGame* skill = game->m_pGameModeSupport->getSkillGame())
        skill->selectTrack(trackId);
}

// The leaderboards' ghosts may go to the race on the loaded track (0: not a user track, the
// prepared ones are dropped). Without the sharing services: nothing.
void allowGhostSend(uint64_t onlineId)
{
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pSharingManager != nullptr)
        game->m_pSharingManager->getLeaderboards().allowGhostSend(onlineId);
}

// Without the user-track manager nothing is loaded.
void loadUserTrackSynch(uint16_t trackId)
{
    GameBase* game = GameBase::getInstance();
    UserTrackManager* manager = game != nullptr ? game->m_pUserTrackManager : nullptr;
    if (manager == nullptr)
        return;
    // The info is asked for only after a successful load. A failed load gives id 0 as missing info
    // does, so ghosts prepared earlier are dropped then too.
    const UserTrackInfo* info = manager->loadUserTrackSynch(trackId) ? manager->getUserTrackInfo(trackId) : nullptr;
    allowGhostSend(info != nullptr ? info->onlineId : 0);
}

} // namespace

// For example, 0x00070001 gives flag 1 and track id 7; bits 8 to 15 are ignored.
DOTrackLoad::DOTrackLoad(uint32_t packedTrack, uint8_t loadOption)
    : m_userTrack(static_cast<uint8_t>(packedTrack & 0xFFu)), m_trackId(static_cast<uint16_t>(packedTrack >> 16)),
      m_loadOption(loadOption)
{
    m_framesToWait = 0;
}

// The flag, id and option keep their defaults, since the run looks at the stream first.
DOTrackLoad::DOTrackLoad(kz::InputStream* stream) : m_pStream(stream)
{
    m_framesToWait = 0;
}

kz::String DOTrackLoad::builtInTrackPath(uint16_t trackId)
{
    if (trackId == kEmptyTrackId)
        return kz::String("tracks/track_empty.trk");
    // The longest name, tracks/track65534.trk, needs 22 bytes with its terminator, as 65535 was
    // handled above.
    char path[32];
    std::snprintf(path, sizeof(path), "tracks/track%u.trk", static_cast<unsigned>(trackId));
    return kz::String(path);
}

void DOTrackLoad::run()
{
    GameBase* game = GameBase::getInstance();
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    if (track == nullptr)
        return;
    if (m_pStream != nullptr)
        track->reloadFromStream(*m_pStream);
    else if (m_userTrack != 0)
        loadUserTrackSynch(m_trackId);
    else
        loadBuiltInTrack(*track);
}

void DOTrackLoad::loadBuiltInTrack(Track& track)
{
    track.loadFile(builtInTrackPath(m_trackId), m_loadOption != 0);
    // Asked after the load, so the skill game hears of the track only once loadFile has returned.
    if (track.getGameMode() == kSkillGameMode)
        selectSkillGameTrack(m_trackId);
}
