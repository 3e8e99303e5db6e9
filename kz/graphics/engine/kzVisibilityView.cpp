#include "kz/graphics/engine/kzVisibilityView.h"

#include "kz/graphics/engine/scene/kzBaseObject.h"

namespace kz::graphics::engine {

// One reference per object, held by hand: the list hands out its plain array and takes over
// references the culler already holds (adopt).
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
