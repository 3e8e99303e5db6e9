#include "kz/graphics/engine/kzVisibilityView.h"

#include "kz/graphics/engine/kzBaseObject.h"

namespace kz::graphics::engine {

View::ObjectList::~ObjectList()
{
    clear();
    delete[] m_objects;
}

void View::ObjectList::append(BaseObject* object)
{
    if (m_count == m_capacity) {
        const int32_t capacity = m_capacity > 0 ? m_capacity * 2 : 1;
        BaseObject** objects = new BaseObject*[static_cast<size_t>(capacity)];
        for (int32_t i = 0; i < m_count; ++i)
            objects[i] = m_objects[i];
        delete[] m_objects;
        m_objects = objects;
        m_capacity = capacity;
    }
    object->addRef();
    m_objects[m_count++] = object;
}

void View::ObjectList::clear()
{
    for (int32_t i = 0; i < m_count; ++i)
        m_objects[i]->release();
    m_count = 0;
}

void View::ObjectList::prepareExactly(int32_t count)
{
    clear();
    if (m_capacity < count) {
        delete[] m_objects;
        m_objects = new BaseObject*[static_cast<size_t>(count)];
        m_capacity = count;
    }
}

void View::ResultBuffer::clear()
{
    for (ObjectList& list : m_lists)
        list.clear();
}

} // namespace kz::graphics::engine
