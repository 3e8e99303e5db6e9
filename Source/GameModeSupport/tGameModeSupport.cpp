/*
 * Creates one mode object per id, hands them out by index and picks the one for the running race.
 * The mode table owns the objects, and the skill-game pointer is a second, typed view of one slot.
 * Asking for the current mode can also switch the skill game to the running track's settings.
 */
#include "Source/GameModeSupport/tGameModeSupport.h"

#include "Source/GameModeSupport/tGameModeEndurance.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSuperCross.h"
#include "Source/GameModeSupport/tGameModeZorvan.h"
#include "Source/gameplay/track/tTrack.h"

GameModeSupport::GameModeSupport()
{
    m_modes[IGameMode::Standard] = new GameModeZorvan(IGameMode::Standard);
    m_modes[IGameMode::StandardSecond] = new GameModeZorvan(IGameMode::StandardSecond);
    m_modes[IGameMode::Endurance] = new GameModeEndurance();
    m_modes[IGameMode::SuperCross] = new GameModeSuperCross();
    m_skillGame = new GameModeSkillGame();
    m_modes[IGameMode::SkillGame] = m_skillGame;
}

GameModeSupport::~GameModeSupport()
{
    for (IGameMode*& mode : m_modes) {
        // Slot 3 and m_skillGame are the same object, so it is deleted once, through the table.
        delete mode;
        mode = nullptr;
    }
    m_skillGame = nullptr;
}

IGameMode* GameModeSupport::getGameMode(int32_t index) const
{
    if (index < 0 || index >= IGameMode::kModeCount)
        return nullptr;
    return m_modes[index];
}

IGameMode* GameModeSupport::getCurrentGameMode() const
{
    // Tested before the track, so endurance is answered even when no track exists.
    if (GameModeRace::enduranceActive())
        return m_modes[IGameMode::Endurance];
    const Track* track = GameModeRace::track();
    if (track == nullptr)
        return nullptr;
    const int32_t index = track->getGameMode();
    // A user track is left out, so its current configurations stay as they are.
    if (index == IGameMode::SkillGame && !track->isUserTrack())
        selectSkillGameTrack(track->getTrackId());
    return getGameMode(index);
}

// The skill game reloads its settings when the id differs from the one it holds.
void GameModeSupport::selectSkillGameTrack(uint16_t trackId) const
{
    m_skillGame->selectTrack(trackId);
}
