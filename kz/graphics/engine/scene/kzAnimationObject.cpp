/*
 * Binds an animation target to a scene object, remembering whether a reference was taken.
 */
#include "kz/graphics/engine/scene/kzAnimationObject.h"

#include "kz/graphics/engine/scene/kzBaseObject.h"

namespace kz::graphics::engine {

AnimationObject::~AnimationObject()
{
    setObject(nullptr);
}

void AnimationObject::setObject(BaseObject* object, bool counted)
{
    // Taken before the old one is dropped, so rebinding the same object cannot destroy it.
    if (object != nullptr && counted)
        object->addRef();
    if (m_object != nullptr && m_counted)
        m_object->release();
    m_object = object;
    m_counted = object != nullptr && counted;
}

} // namespace kz::graphics::engine
