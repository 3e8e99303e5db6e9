#include "Source/gameplay/Editor/tObjectGroup.h"

#include "Source/gameplay/Editor/tEditor.h"
#include "kz/graphics/engine/kzBaseObject.h"

bool ObjectGroup::addObject(kz::BaseObject* object)
{
    if (object == nullptr || contains(object))
        return false;
    if (m_members.getCount() >= kMaxMembers) {
        m_warnings |= kWarningGroupFull;
        if (Editor* editor = Editor::current())
            editor->addPendingFlags(kWarningGroupFull);
        return false;
    }
    m_index.insert(object, m_members.getCount());
    m_members.pushBack(object);
    return true;
}

void ObjectGroup::updateDerivedData()
{
    const int count = m_members.getCount();
    if (count == 0)
        return;
    kz::Vector3<float> sum(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < count; ++i)
        sum = sum + m_members[i]->getPosition();
    const float scale = 1.0f / static_cast<float>(count);
    m_pivot = kz::Vector3<float>(sum.x * scale, sum.y * scale, sum.z * scale);
}

void ObjectGroup::clear()
{
    m_members.clear();
    m_index.clear();
    m_warnings = 0;
}
