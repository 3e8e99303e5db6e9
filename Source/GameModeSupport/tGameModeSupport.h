#pragma once

#include "Source/GameModeSupport/tGameMode.h"

#include <cstdint>

class GameModeSkillGame;

// The owner of the game modes, one per mode id, for the life of the game; it answers which mode
// applies to the running race.
class GameModeSupport {
public:
    // Creates the modes in the order 0, 1, 4, 2, 3.
    GameModeSupport();
    ~GameModeSupport();
    GameModeSupport(const GameModeSupport&) = delete;
    GameModeSupport& operator=(const GameModeSupport&) = delete;

    // The mode of that id; null for any index outside 0..4 (-1 is "no mode").
    IGameMode* getGameMode(int32_t index) const;
    // The endurance mode while the endurance state is active, else the mode of the track's game
    // mode index; null without a track or for index -1.
    IGameMode* getCurrentGameMode() const;
    // The skill game of slot 3.
    GameModeSkillGame* getSkillGame() const { return m_skillGame; }

private:
    // A catalogue track of the skill game first selects its skill-game settings by the track id.
    void selectSkillGameTrack(uint16_t trackId) const;

    IGameMode* m_modes[IGameMode::kModeCount] = {};
    GameModeSkillGame* m_skillGame = nullptr;
};
