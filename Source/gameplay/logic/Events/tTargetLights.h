#pragma once

#include "kz/graphics/engine/scene/kzObjectList.h"

namespace kz {
class BaseObject;
}

namespace kz::graphics::engine {
class LightObject;
}

namespace TriggerSystem {

// The lights under an event's target, in tree order, over every variation: what the light and
// state events switch.
class TargetLights {
public:
    explicit TargetLights(kz::BaseObject* target);

    int32_t getCount() const { return m_lights.getCount(); }
    kz::graphics::engine::LightObject& operator[](int32_t index) const;
    // The first light; the count must not be 0.
    kz::graphics::engine::LightObject& first() const { return (*this)[0]; }
    // Every light on (level 1.0) or off (0.0).
    void setAllOn(bool on) const;

private:
    kz::ObjectList m_lights;
};

} // namespace TriggerSystem
