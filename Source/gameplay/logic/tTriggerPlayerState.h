#pragma once

#include "Source/gameplay/logic/tTrigger.h"

#include <cstdint>

namespace TriggerSystem {

// What a player-state trigger waits for.
enum PlayerStateCode : uint32_t {
    PlayerStateCrash = 0,
    PlayerStateBailOut = 1,
    PlayerStateFlip = 2,
    PlayerStateLean = 3,
};

// Fires when the player's bike or rider does the chosen thing. A code above 3 (only a damaged
// file holds one) is kept and never fires.
class TriggerPlayerState : public Trigger {
public:
    explicit TriggerPlayerState(kz::BaseObject* object);

    void reset() override;
    void captureInitialState() override {}
    void restart(bool fromCheckpoint) override;
    void drawEditorLinks() override;
    void copyFrom(Trigger& source) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    void onPlayerState(uint32_t code);

    uint32_t getPlayerState() const { return m_playerState; }
    void setPlayerState(uint32_t code) { m_playerState = code; }

private:
    uint32_t m_playerState = PlayerStateCrash;
};

} // namespace TriggerSystem
