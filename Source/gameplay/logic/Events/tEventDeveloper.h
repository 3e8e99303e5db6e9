#pragma once

#include "Source/gameplay/logic/tEvent.h"

#include <cstdint>

namespace TriggerSystem {

// Serves the game's own tracks: shows a numbered tutorial help message or awards an achievement.
// Tracks of players award nothing (the impulse only logs that, once per track). It never costs
// complexity.
class EventDeveloper : public Event {
public:
    static constexpr uint32_t kTypeTutorial = 0;
    static constexpr uint32_t kTypeAchievement = 1;
    static constexpr uint32_t kIdLimit = 15000000;

    explicit EventDeveloper(kz::BaseObject* object);

    uint8_t onImpulse() override;
    void reset() override;
    void captureInitialState() override {}
    void restart(bool fromCheckpoint) override;
    void drawEditorLinks() override { drawTargetLinks(); }
    void copyFrom(Event& source) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    uint32_t getDeveloperId() const { return m_developerId; }
    void setDeveloperId(uint32_t id) { m_developerId = id; }
    uint32_t getDeveloperType() const { return m_developerType; }
    void setDeveloperType(uint32_t type) { m_developerType = type; }

private:
    void award();

    uint32_t m_developerId = 0;
    uint32_t m_developerType = kTypeAchievement;
    bool m_userTrackLogged = false;
};

} // namespace TriggerSystem
