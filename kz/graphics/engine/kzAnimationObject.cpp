/*
 * Holds a counted reference to one object, adding the new one before releasing the old so that
 * setting the same object again cannot free it.
 */
#include "kz/graphics/engine/kzAnimationObject.h"

#include "kz/graphics/engine/kzBaseObject.h"

namespace kz::graphics::engine {

AnimationObject::~AnimationObject()
{
    setObject(nullptr);
}

void AnimationObject::setObject(BaseObject* object)
{
    if (object != nullptr)
        object->addRef();
    if (m_object != nullptr)
        m_object->release();
    m_object = object;
}

} // namespace kz::graphics::engine
