#pragma once

#include "Source/gameplay/logic/tEvent.h"

#include <cstdint>

namespace TriggerSystem {

// Records a found secret: sets one bit of a permanent variable of the player's profile, plays the
// secret sound and shows how many secrets of the variable are found. Nothing changes while a
// recording plays back, and tracks of players write nothing into the profile. It never costs
// complexity.
class EventSetPermanentVariable : public Event {
public:
    // Secrets of one variable the message counts against.
    static constexpr int32_t kSecretsPerVariable = 20;

    explicit EventSetPermanentVariable(kz::BaseObject* object);

    uint8_t onImpulse() override;
    void reset() override;
    void captureInitialState() override {}
    void restart(bool fromCheckpoint) override;
    void drawEditorLinks() override { drawTargetLinks(); }
    void copyFrom(Event& source) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    int32_t variableIndex = 0;
    // Width of the sub-variable in bits; only 1 is handled.
    int32_t subVariableSize = 0;
    // The bit inside the variable.
    int32_t subVariableIndex = 0;
    // Kept and saved; the bit is always set to 1.
    int32_t subVariableValue = 0;

private:
    void recordSecret();

    bool m_userTrackLogged = false;
};

} // namespace TriggerSystem
