#include "kz/graphics/engine/kzVisibilityView.h"

#include "kz/graphics/engine/scene/kzBaseObject.h"

namespace kz::graphics::engine {

void View::ObjectList::append(BaseObject* object)
{
    object->addRef();
    m_objects.pushBack(object);
}

void View::ObjectList::clear()
{
    for (BaseObject* object : m_objects)
        object->release();
    m_objects.clear();
}

void View::ResultBuffer::clear()
{
    for (ObjectList& list : m_lists)
        list.clear();
}

} // namespace kz::graphics::engine
