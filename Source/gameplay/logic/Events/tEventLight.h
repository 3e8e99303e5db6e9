#pragma once

#include "Source/gameplay/logic/Events/tEventFlagSwitch.h"
#include "kz/base/kzColor.h"
#include "kz/base/kzHashMap.h"

#include <cstdint>

namespace TriggerSystem {

// Switches the lights under its targets off, on or over and may recolour them, writing the lights
// directly; each target's first light comes back as it was on restart.
class EventLight : public EventFlagSwitch {
public:
    explicit EventLight(kz::BaseObject* object);

    uint8_t onImpulse() override;
    // The base, then mode on, no recolouring, white.
    void reset() override;
    void captureInitialState() override;
    void restart(bool fromCheckpoint) override;
    void removeTarget(kz::BaseObject* object) override;
    void copyFrom(Event& source) override;
    // The sender record, the target list, the mode, changeColor, resetOnRespawn, the colour.
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    bool getChangeColor() const { return m_changeColor; }
    void setChangeColor(bool change) { m_changeColor = change; }
    const kz::Color& getLightColor() const { return m_lightColor; }
    void setLightColor(const kz::Color& colour) { m_lightColor = colour; }

    bool hasStartState(kz::BaseObject* target) const { return m_startLights.contains(target); }

private:
    // A target without a light keeps an empty entry and gets nothing back.
    struct StartLight {
        bool hasLight = false;
        bool on = false;
        kz::Color colour;
    };

    bool m_changeColor = false;
    kz::Color m_lightColor{1.0f, 1.0f, 1.0f, 0.0f};
    // By target, so that a target removed after the capture takes its own entry with it.
    kz::HashMap<kz::BaseObject*, StartLight> m_startLights;
};

} // namespace TriggerSystem
