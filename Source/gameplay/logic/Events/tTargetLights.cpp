/*
 * Collects the light objects of an event target once, at construction, and gives indexed access to
 * them and a switch for all. Lights added to the target later are not in the list.
 */
#include "Source/gameplay/logic/Events/tTargetLights.h"

#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"

namespace TriggerSystem {

TargetLights::TargetLights(kz::BaseObject* target)
{
    // A null target collects nothing.
    if (target != nullptr)
        target->collectObjectsOfKind(m_lights, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_LIGHT, false,
                                     kz::OBJECT_VARIATION_ALL);
}

kz::graphics::engine::LightObject& TargetLights::operator[](int32_t index) const
{
    // The cast holds because the constructor collects only objects of the light type; the index
    // must be below getCount().
    return *static_cast<kz::graphics::engine::LightObject*>(m_lights[index]);
}

void TargetLights::setAllOn(bool on) const
{
    for (int32_t i = 0; i < getCount(); ++i)
        (*this)[i].setOn(on);
}

} // namespace TriggerSystem
